#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

#include "app/app.h"
#include "app/commands.h"
#include "app/parallel_plan.h"
#include "app/worker_command.h"

namespace qd::app {
namespace {

constexpr const char* PROGRAM = "quirelle-davoz";

// Options as typed: the values are checked by the commands' own parsers, whose
// messages say what a good value looks like.
struct ConvertArgs {
  std::string dpi;
  std::string pages;
  std::string outdir;
  std::string jobs;
  std::string scans;
  std::string ocr_lang;
  bool json = false;
  std::vector<std::string> files;
};

struct InspectArgs {
  std::string pdf;
  std::string page;
  std::string what;
};

struct CommandLine {
  CLI::App app{"", PROGRAM};
  bool help = false;
  bool version = false;
  CLI::App* convert = nullptr;
  CLI::App* inspect = nullptr;
  ConvertArgs convert_args;
  InspectArgs inspect_args;
};

// A repeated option keeps its last value, as a script appending to a default expects.
CLI::Option* last_wins(CLI::Option* option) {
  return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::App* add_command(CLI::App& app, const char* name, const char* description, const char* footer) {
  CLI::App* command = app.add_subcommand(name, description);
  command->set_help_flag("-h,--help", "Prints this help and exits");
  command->footer(footer);
  // Unknown options are reported in the program's own words after parsing.
  command->allow_extras();
  return command;
}

// The parser is rebuilt for every run: it binds the records of this one.
void build(CommandLine& cli) {
  CLI::App& app = cli.app;
  // The top-level help is written out by hand (help_text); the commands' own
  // come from their option tables.
  app.set_help_flag();
  app.add_flag("-h,--help", cli.help);
  app.add_flag("--version", cli.version);
  app.allow_extras();

  cli.convert = add_command(
      app, "convert",
      "Converts each PDF into a Word file of the same name (.docx), next to the PDF or in DIR.",
      "Exit codes: 0 when every file was written, 1 when any file failed, 2 when the command line is wrong.");
  ConvertArgs& c = cli.convert_args;
  last_wins(cli.convert->add_option("--dpi", c.dpi, "Resolution of the page artwork, 10 to 1200 (default 200)"))
      ->type_name("N");
  last_wins(cli.convert->add_option("--pages", c.pages, "Pages to convert, like 1,3-5 or 2- (default: all)"))
      ->type_name("RANGE");
  last_wins(cli.convert->add_option("-o,--output", c.outdir, "Folder for the Word files (default: beside each PDF)"))
      ->type_name("DIR");
  last_wins(cli.convert->add_option("-j,--jobs", c.jobs,
                                    "Conversions run at once, each in a process of its own; a long file's pages "
                                    "are shared among them (default: the number of cores)"))
      ->type_name("N");
  last_wins(cli.convert->add_option("--scans", c.scans,
                                    "Scanned pages: 'picture' keeps them as pictures (default), 'editable' "
                                    "recognises their text and writes it as editable text"))
      ->type_name("MODE");
  last_wins(cli.convert->add_option("--ocr-lang", c.ocr_lang,
                                    "Languages scanned pages are recognised in, like eng+ara (default: chosen per "
                                    "page from the installed ones); needs --scans editable"))
      ->type_name("LANGS");
  cli.convert->add_flag("--json", c.json,
                        "One JSON record per file on standard output; the log goes to standard error");
  cli.convert->add_option("PDF", c.files, "The PDF files to convert")->type_name("")->required();

  cli.inspect = add_command(
      app, "inspect", "Prints facts about one page of a PDF, as JSON or plain text.",
      "Exit codes: 0 when the page was printed, 1 when the file or page cannot be read, 2 when the command line is "
      "wrong.");
  InspectArgs& i = cli.inspect_args;
  cli.inspect->add_option("PDF", i.pdf, "The PDF file")->type_name("")->required();
  last_wins(cli.inspect->add_option("--page", i.page, "The page, from 1 (default 1)"))->type_name("N");
  last_wins(cli.inspect->add_option("--what", i.what,
                                    "page, glyphs, dict, rawdict, drawings, images or model (JSON); text or lines "
                                    "(plain text); default page"))
      ->type_name("WHAT");
}

bool is_command(const std::string& word) { return std::find(COMMANDS.begin(), COMMANDS.end(), word) != COMMANDS.end(); }

// The option named by the parser's "--dpi: 1 required N missing".
std::string option_without_value(const CLI::ArgumentMismatch& e) {
  const std::string message = e.what();
  const auto colon = message.find(':');
  if (colon == std::string::npos || message.find(" missing", colon) == std::string::npos) return {};
  return message.substr(0, colon);
}

void parse(CommandLine& cli, const std::vector<std::string>& args) {
  try {
    // The parser takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    cli.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    throw;
  } catch (const CLI::RequiredError&) {
    if (cli.convert->parsed()) throw UsageError("convert needs at least one PDF file");
    throw UsageError("inspect needs a PDF file");
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string option = option_without_value(e);
    throw UsageError(option.empty() ? std::string(e.what()) : option + " needs a value");
  } catch (const CLI::ParseError& e) {
    throw UsageError(e.what());
  }
}

// Words the parser left over: options no command knows, or a second PDF for inspect.
void reject_extras(const CommandLine& cli) {
  std::vector<std::string> extras = cli.app.remaining(true);
  std::erase(extras, "--");
  if (!extras.empty()) {
    const std::string& extra = extras.front();
    throw UsageError((extra.size() > 1 && extra[0] == '-' ? "unknown option " : "unexpected argument ") + extra);
  }
}

// An option given with an empty value ("--dpi=") is still given, and judged.
ConvertOptions convert_options(const CLI::App& command, const ConvertArgs& args) {
  ConvertOptions opts;
  if (command.count("--dpi") > 0) opts.dpi = parse_dpi(args.dpi);
  if (command.count("--pages") > 0) opts.pages = args.pages;
  if (command.count("--output") > 0) opts.outdir = args.outdir;
  opts.jobs = command.count("--jobs") > 0 ? parse_jobs(args.jobs) : available_cores();
  if (command.count("--scans") > 0) opts.scans.editable = parse_scans(args.scans);
  if (command.count("--ocr-lang") > 0) {
    if (!opts.scans.editable) throw UsageError("--ocr-lang needs --scans editable");
    opts.scans.languages = parse_ocr_languages(args.ocr_lang);
  }
  opts.json = args.json;
  opts.files.assign(args.files.begin(), args.files.end());
  return opts;
}

InspectOptions inspect_options(const CLI::App& command, const InspectArgs& args) {
  InspectOptions opts;
  opts.pdf = args.pdf;
  if (command.count("--page") > 0) opts.page = parse_page_number(args.page);
  if (command.count("--what") > 0) opts.what = args.what;
  return opts;
}

// `help` and `help COMMAND` say what `--help` and `COMMAND --help` say.
std::vector<std::string> help_as_option(const std::vector<std::string>& args) {
  std::vector<std::string> rewritten(args.begin() + 1, args.end());
  rewritten.emplace_back("--help");
  return rewritten;
}

int run(const std::vector<std::string>& given) {
  // Not a user's command: the parallel batch runs its conversions so.
  if (!given.empty() && given[0] == WORKER_COMMAND) {
    return run_worker(std::vector<std::string>(given.begin() + 1, given.end()));
  }
  const std::vector<std::string> args = !given.empty() && given[0] == "help" ? help_as_option(given) : given;
  CommandLine cli;
  build(cli);
  if (!args.empty() && !args[0].starts_with('-') && !is_command(args[0])) {
    throw UsageError("unknown command " + args[0]);
  }
  try {
    parse(cli, args);
  } catch (const CLI::CallForHelp&) {
    cli.help = true;
  }
  if (cli.help || args.empty()) {
    const auto chosen = cli.app.get_subcommands();
    std::cout << (chosen.empty() ? help_text() : chosen.front()->help(PROGRAM));
    return EXIT_DONE;
  }
  if (cli.version) {
    std::cout << PROGRAM << ' ' << VERSION << '\n';
    return EXIT_DONE;
  }
  reject_extras(cli);
  if (cli.convert->parsed()) return run_convert(convert_options(*cli.convert, cli.convert_args));
  if (cli.inspect->parsed()) return run_inspect(inspect_options(*cli.inspect, cli.inspect_args));
  throw UsageError("a command is missing");
}

}  // namespace

std::string usage_text() {
  return "usage:\n"
         "  quirelle-davoz [PDF...]\n"
         "      Opens the window with the PDFs in its list. Needs a display.\n"
         "  quirelle-davoz convert [--dpi N] [--pages RANGE] [-o DIR] [--jobs N] [--json]\n"
         "                         [--scans editable [--ocr-lang LANGS]] PDF...\n"
         "      Converts each PDF into a Word file of the same name (.docx), next to the PDF\n"
         "      or in DIR. N is the resolution of the page artwork (default 200); RANGE\n"
         "      selects pages, like 1,3-5 or 2-. --jobs runs N conversions at once (default:\n"
         "      the cores); --json prints one JSON record per file. --scans editable\n"
         "      recognises the text of scanned pages, in LANGS (like eng+ara; default:\n"
         "      chosen per page). Exits with 1 when any file failed.\n"
         "  quirelle-davoz inspect PDF [--page N] [--what WHAT]\n"
         "      Prints facts about page N (from 1, default 1). WHAT: page, glyphs, dict,\n"
         "      rawdict, drawings, images or model (JSON); text or lines (plain text).\n"
         "  quirelle-davoz --selftest\n"
         "      Checks every library and converts a generated PDF; needs no display.\n"
         "  quirelle-davoz --version\n"
         "  quirelle-davoz --help\n"
         "  quirelle-davoz COMMAND --help\n";
}

std::string help_text() {
  return std::string(APP_TITLE) + " " + std::string(VERSION) +
         ": PDF into editable Word documents, converted on this computer.\n\n" + usage_text() +
         "\n"
         "Options take their value as --dpi 300 or as --dpi=300.\n"
         "\n"
         "exit codes:\n"
         "  0  done: every file written, the page printed, every --selftest check ok\n"
         "  1  a file could not be converted or read, a conversion was stopped, or a\n"
         "     --selftest check failed\n"
         "  2  the command line is wrong or cannot run as given: an unknown command or\n"
         "     option, a bad value, an output folder that cannot take files, or no\n"
         "     display for the window\n"
         "  3  every file written, but a warning line says that part of one is not what\n"
         "     the PDF has: a page written blank or as a picture, text left in the picture\n";
}

int run_cli(const std::vector<std::string>& args) {
  try {
    return run(args);
  } catch (const UsageError& e) {
    std::cerr << PROGRAM << ": " << e.what() << "\n" << usage_text();
    return EXIT_USAGE;
  } catch (const RefusedError& e) {
    std::cerr << PROGRAM << ": " << e.what() << "\n";
    return EXIT_USAGE;
  } catch (const qd::engine::PageRangeError& e) {
    std::cerr << PROGRAM << ": " << e.what() << "\n";
    return EXIT_USAGE;
  }
}

}  // namespace qd::app
