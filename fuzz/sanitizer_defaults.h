#pragma once
// Sanitizer settings every fuzz target carries, so a plain run finds what a
// careful one would.

// Undefined behaviour is only printed by default, and a fuzzer that keeps
// going after it never saves the input; stop on the first report instead.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

// Leaks that are not ours, each with its reason.
extern "C" const char* __lsan_default_suppressions() {
  // fontconfig loses a few hundred bytes once, while it parses its XML
  // configuration inside FcInitLoadConfigAndFonts (called once per process;
  // the configuration is then kept for good). It is built without frame
  // pointers, so the stacks recorded at allocation stop inside the library
  // and only its name can be matched. Every pattern, object set and font set
  // we create is released by the FcPtr wrappers in src/fonts/faces_files.cpp.
  return "leak:libfontconfig.so\n";
}
