#pragma once
// Every word the desktop window, its menus and its panels show. Kept apart from
// the toolkit so that the texts the controller forms can be tested without it.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qd::app::text {

// Main window, top to bottom.
inline constexpr std::string_view SUBTITLE = "PDF into an editable Word document · Arabic and right-to-left aware.";
inline constexpr std::string_view DROP_HERE = "Drop PDF files here";
inline constexpr std::string_view DROP_SUB = "or click Choose Files…";
inline constexpr std::string_view CHOOSE_FILES = "Choose Files…";
inline constexpr std::string_view FILES = "Files";
inline constexpr std::string_view CLEAR = "Clear";
inline constexpr std::string_view OUTPUT_FORMAT = "Output format";
inline constexpr std::string_view WORD_FORMAT = "Word (.docx)";
inline constexpr std::string_view FORMAT_NOTE = "page artwork behind, text as editable text boxes";
inline constexpr std::string_view QUALITY = "Quality";
inline constexpr std::array<std::string_view, 3> DPI_ITEMS = {"150 dpi (fast)", "200 dpi", "300 dpi (sharp)"};
inline constexpr std::array<int, 3> DPI_VALUES = {150, 200, 300};
inline constexpr int DPI_DEFAULT_INDEX = 1;
inline constexpr std::string_view DPI_TOOLTIP = "Resolution of the page artwork behind the text.";
inline constexpr std::string_view PAGES = "Pages";
inline constexpr std::string_view PAGES_PLACEHOLDER = "all pages";
inline constexpr std::string_view PAGES_TOOLTIP = "Leave empty for every page, or enter a range such as 1,3-5.";
inline constexpr std::string_view PAGES_EXAMPLE = "e.g. 1,3-5";
inline constexpr std::string_view SCANS_EDITABLE = "Make scanned pages editable";
inline constexpr std::string_view SCANS_TOOLTIP =
    "Recognises the text of scanned pages and writes it as editable text; slower, several seconds a page.";
inline constexpr std::string_view ALSO_IN = "Also in Quirelle RAREDUVU";
inline constexpr std::string_view OUTPUT_SAME = "Output: same folder";
inline constexpr std::string_view CONVERT = "Convert";
inline constexpr std::string_view STOP = "Stop";
inline constexpr std::string_view STOPPING = "Stopping…";
inline constexpr std::string_view STOP_TOOLTIP =
    "Stop after the page being converted right now. Nothing is written for a stopped file.";
inline constexpr std::string_view SHOW_IN_FOLDER = "Show in Folder";
inline constexpr std::string_view SUPPORT_BUTTON = "Support Velloran ♥";
inline constexpr std::string_view SUPPORT_TOOLTIP =
    "Quirelle Davoz is free. Thank you for supporting Velloran, who make it.";
inline constexpr std::string_view BUY_BUTTON = "Buy RAREDUVU";
inline constexpr std::string_view BUY_TOOLTIP = "See what Quirelle RAREDUVU adds.";

// Status line and alerts.
inline constexpr std::string_view STARTING = "Starting…";
inline constexpr std::string_view STOPPING_STATUS = "Stopping after the current page…";
inline constexpr std::string_view CHECK_RANGE = "Check the page range";
inline constexpr std::string_view OK = "OK";
inline constexpr std::string_view STOPPED_LINE = "■ stopped";
inline constexpr std::string_view GET_PRODUCT = "Get Quirelle RAREDUVU…";
inline constexpr std::string_view NOT_NOW = "Not Now";
inline constexpr std::string_view SEE_EVERYTHING = "See Everything in RAREDUVU";
inline constexpr std::string_view LOCK_DESCRIPTION = "Part of Quirelle RAREDUVU";

// Menu bar.
inline constexpr std::string_view MENU_ABOUT = "About Quirelle Davoz";
inline constexpr std::string_view MENU_SUPPORT = "Support Velloran…";
inline constexpr std::string_view MENU_BUY = "Buy Quirelle RAREDUVU…";
inline constexpr std::string_view MENU_QUIT = "Quit Quirelle Davoz";
inline constexpr std::string_view MENU_FILE = "File";
inline constexpr std::string_view MENU_OPEN = "Open…";
inline constexpr std::string_view MENU_CLOSE_WINDOW = "Close Window";
inline constexpr std::string_view MENU_EDIT = "Edit";
inline constexpr std::string_view MENU_CUT = "Cut";
inline constexpr std::string_view MENU_COPY = "Copy";
inline constexpr std::string_view MENU_PASTE = "Paste";
inline constexpr std::string_view MENU_SELECT_ALL = "Select All";
inline constexpr std::string_view MENU_HELP = "Help";

// Panels.
inline constexpr std::string_view WHAT_IT_ADDS = "What it adds to Quirelle Davoz";
inline constexpr std::string_view BUY_PRODUCT = "Buy Quirelle RAREDUVU…";
inline constexpr std::string_view ABOUT_TITLE = "About Quirelle Davoz";
inline constexpr std::string_view ABOUT_TEXT =
    "Turns PDFs into editable Word documents, with Arabic and right-to-left text handled properly. Free, with no "
    "accounts, no ads and nothing sent anywhere: conversion happens on this computer.";
inline constexpr std::string_view SUPPORT_HEADING = "Support";
inline constexpr std::string_view SUPPORT_TEXT = "If it saves you time, supporting Velloran helps keep it free.";
inline constexpr std::string_view WHAT_PRODUCT_ADDS = "What Quirelle RAREDUVU adds";
inline constexpr std::string_view CLOSE = "Close";

// Texts formed from what the window holds.
std::string version_line(std::string_view version);            // "Version 1.0.0 · the free edition"
std::string out_title(const std::filesystem::path& folder);     // "Output: {folder name}"
std::string drop_label(std::size_t files);                      // "Drop PDF files here" or "{n} PDF{s} ready"
std::string file_list(const std::vector<std::filesystem::path>& files);  // " 1.  a.pdf" lines
// "Finished — 1 file written", then ", 2 failed" when files failed.
std::string summary(std::size_t written, std::size_t failed, bool stopped);
std::string tagged(std::string_view title);                     // "{title}   RAREDUVU"

// Lines of the worker's messages.
std::string converting(std::string_view name);
std::string written_line(std::string_view name);
std::string stopped_line(std::string_view name, std::string_view message);
std::string refused_line(std::string_view message);
std::string failed_line(std::string_view name, std::string_view message);
// Under a written file's line: what of it is not what the PDF has.
std::string warning_line(std::string_view warning);            // "    ! {warning}"
std::string more_warnings_line(std::size_t more);              // "    ! and {n} more warning(s)"

}  // namespace qd::app::text
