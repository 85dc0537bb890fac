// How long listing the installed faces takes (fontconfig's list and the face
// table, then the family index), how long finding every face's file, Word name
// and Arabic coverage takes, and what a few PDF font names resolve to:
// the face's family and style, the name and flags Word gets, Arabic coverage.
//
//   face_table [NAME...]   (default: a set of names common in PDFs)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fonts/faces.h"

using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char* yes_no(bool value) { return value ? "true" : "false"; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  if (names.empty()) {
    names = {"ArialMT",       "Arial-BoldMT",   "Arial,Bold",      "Poppins-Medium", "ABCDEF+Montserrat-SemiBold",
             "DINNextLTArabic-Medium", "Dubai-Bold", "Calibri",  "Calibri-Bold",   "Helvetica",
             "TimesNewRomanPSMT", "SakkalMajalla", "GeezaPro-Bold", "Type3 (988 0 R)"};
  }

  Clock::time_point t0 = Clock::now();
  const std::size_t count = qd::fonts::table().faces.size();
  const double table_ms = ms_since(t0);
  t0 = Clock::now();
  const std::size_t keys = qd::fonts::families().keys.size();
  const double index_ms = ms_since(t0);
  std::printf("face table: %zu faces in %.1f ms; family index: %zu keys in %.2f ms\n", count, table_ms, keys,
              index_ms);

  t0 = Clock::now();
  std::size_t located = 0;
  for (const auto& face : qd::fonts::table().faces) {
    located += face->path().has_value();
    face->office();
    face->arabic();
  }
  std::printf("files, Word names and coverage of every face: %zu located in %.1f ms\n", located, ms_since(t0));

  t0 = Clock::now();
  for (const std::string& name : names) {
    const qd::fonts::Face* face = qd::fonts::resolve(name);
    if (!face) {
      std::printf("  %-30s -> (not installed)\n", name.c_str());
      continue;
    }
    const qd::fonts::OfficeName& office = face->office();
    std::printf("  %-30s -> %s / %s  office=(%s, bold=%s, italic=%s)  arabic=%s\n", name.c_str(),
                face->family.c_str(), face->style.c_str(), office.family.c_str(), yes_no(office.bold),
                yes_no(office.italic), yes_no(face->arabic()));
  }
  std::printf("resolved %zu names with Word names and coverage in %.1f ms\n", names.size(), ms_since(t0));
}
