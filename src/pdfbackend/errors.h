#pragma once
// Error types of the PDF layer. Messages are meant to be read by the user.
#include <stdexcept>
#include <string>

namespace qd::pdf {

// A PDF that PDFium or the file system refuses for a reason other than a password.
class OpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A render that cannot get the memory it needs.
class OutOfMemoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The PDFium library cannot be found or lacks a function the program calls.
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qd::pdf
