// The layout check's rules, on frames given by hand.
#include "app/layout.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qd::app {
namespace {

std::string report(const MeasuredView& view, int* problems = nullptr) {
  std::ostringstream out;
  const int n = report_layout(view, out);
  if (problems) *problems = n;
  return out.str();
}

TEST(LayoutCheck, CleanViewPrintsOneOkLineWithItsCounts) {
  MeasuredView view{"window", 700, 624, {{"Convert", 510, 568, 166, 34}, {"Clear", 604, 196, 72, 20}},
                    {{"Files", 24, 196, 200, 18}}, false};
  int problems = -1;
  EXPECT_EQ(report(view, &problems), "  layout window          : ok (2 controls, 1 labels)\n");
  EXPECT_EQ(problems, 0);
}

TEST(LayoutCheck, ControlsMayTouchButNotOverlap) {
  MeasuredView view{"about panel", 640, 400, {{"A", 10, 10, 100, 30}, {"B", 110, 10, 100, 30}}, {}, false};
  EXPECT_EQ(report(view), "  layout about panel     : ok (2 controls, 0 labels)\n");
  view.controls.push_back({"C", 209, 39, 10, 10});
  int problems = 0;
  EXPECT_EQ(report(view, &problems), "  layout about panel     : OVERLAP 'B' / 'C'\n");
  EXPECT_EQ(problems, 1);
}

TEST(LayoutCheck, LabelsMayOverlapByTwoPoints) {
  MeasuredView view{"rareduvu panel", 640, 400, {}, {{"Title", 28, 100, 160, 18}, {"Pitch", 28, 116, 400, 30}},
                    false};
  EXPECT_EQ(report(view), "  layout rareduvu panel  : ok (0 controls, 2 labels)\n");
  view.labels[1].y = 115;
  EXPECT_EQ(report(view), "  layout rareduvu panel  : text overlaps text 'Title' / 'Pitch'\n");
}

TEST(LayoutCheck, DropAreaLabelsAreExemptOnlyWhereAllowed) {
  MeasuredView view{"window", 700, 624, {}, {{"Drop PDF files here", 24, 112, 652, 22}, {"Files", 24, 120, 200, 18}},
                    true};
  EXPECT_EQ(report(view), "  layout window          : ok (0 controls, 2 labels)\n");
  view.allow_drop_labels = false;
  EXPECT_EQ(report(view), "  layout window          : text overlaps text 'Drop PDF files here' / 'Files'\n");
}

TEST(LayoutCheck, AnythingMoreThanOnePointOutsideTheViewIsReported) {
  MeasuredView view{"window", 700, 624, {{"Edge", -1, 0, 701, 625}}, {{"Far", 600, 600, 102, 10}}, false};
  int problems = 0;
  EXPECT_EQ(report(view, &problems), "  layout window          : 'Far' falls outside the view\n");
  EXPECT_EQ(problems, 1);
}

TEST(LayoutCheck, LabelExcerptKeepsThirtyCharactersWhole) {
  EXPECT_EQ(label_excerpt("PDF into an editable Word document · Arabic"), "PDF into an editable Word docu");
  EXPECT_EQ(label_excerpt("Version 1.0.0 · the free edition"), "Version 1.0.0 · the free editi");
  EXPECT_EQ(label_excerpt("Files"), "Files");
}

}  // namespace
}  // namespace qd::app
