#pragma once
// The other edition (Quirelle RAREDUVU) and the two outward links. Every
// promotional control of the window and the panels is built from
// LOCKED_FEATURES, so each feature is described here and nowhere else.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qd::app {

struct Feature {
  std::string key;
  std::string title;
  std::string description;
  std::string where;  // "format", "option" or "about"
};

extern const std::vector<Feature> LOCKED_FEATURES;

inline constexpr std::string_view PRODUCT = "Quirelle RAREDUVU";
inline constexpr std::string_view PITCH =
    "Quirelle RAREDUVU converts PDFs into more formats and gives you finer control over every page, "
    "still entirely on this computer.";
inline constexpr std::string_view SUPPORT_PURPOSE = "support";
inline constexpr std::string_view UPGRADE_PURPOSE = "upgrade";

// The maker's support page and the other edition's purchase page. Both are
// absent until the website is live; the window then shows a "coming soon" note.
inline const std::optional<std::string> SUPPORT;
inline const std::optional<std::string> UPGRADE;

// A headline and the sentence below it, as an alert shows them.
struct Note {
  std::string headline;
  std::string detail;
  friend bool operator==(const Note&, const Note&) = default;
};

// The rows with that placement, in table order.
std::vector<Feature> features(std::string_view where);

// The row with that key; throws std::out_of_range for an unknown key.
const Feature& feature(std::string_view key);

// Where a row sits in LOCKED_FEATURES (controls carry it as their tag).
int feature_index(const Feature& feat);

// The link for a purpose: the support page for "support", the purchase page otherwise.
const std::optional<std::string>& link_for(std::string_view purpose);

Note coming_soon(std::string_view purpose);
Note locked_message(const Feature& feat);

}  // namespace qd::app
