#pragma once
// A permissive key/value reader: "key = value" lines, comments, continuation
// lines, an optional end-of-data sentry, and the last repeated key wins.
// LF, CR LF and a lone CR all end a line; a leading UTF-8 byte order mark
// is skipped. A value is always one line of text: continuation lines are
// joined with single spaces and any other control character becomes a
// space, so that what is read can be written back in the same lines.
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/number_text.h"

namespace pellumar {

class ConfigFile {
 public:
  // Raised when the file cannot be read: it cannot be opened, or (as
  // ReadError) not read to its end; filename is exactly as passed.
  struct Unreadable : std::runtime_error {
    Unreadable(std::string filename, std::string reason);
    std::string filename;
    std::string reason;

   protected:
    Unreadable(std::string what, std::string filename, std::string reason);
  };
  // Raised when the file opened but could not be read to its end (a read
  // error, or no memory for its content): never taken for its end. A kind
  // of Unreadable, so that every caller that handles a file it cannot
  // use handles this one too. filename is empty when reading a stream.
  struct ReadError : Unreadable {
    ReadError(std::string filename, std::string reason);
  };

  // A value the reader had to reshape into one line of text.
  struct Reshaped {
    std::string key;
    long line;      // where the key stands, from 1
    bool joined;    // continuation lines were joined with spaces
    bool replaced;  // control characters became spaces
  };

  ConfigFile(std::string filename, std::string delimiter = "=", std::string comment = "#",
             std::string sentry = "");
  ConfigFile();
  // Reads from a stream instead of a file (tests, fuzzing).
  ConfigFile(std::istream& in, std::string delimiter, std::string comment, std::string sentry);
  // A copy's line numbers name its own keys.
  ConfigFile(const ConfigFile& other);
  ConfigFile& operator=(const ConfigFile& other);
  ConfigFile(ConfigFile&&) noexcept = default;
  ConfigFile& operator=(ConfigFile&&) noexcept = default;

  // Converts the value of key into var and returns true; false (var untouched)
  // when the key is absent. A value that does not start with a number, or an
  // integer outside the 32-bit range, also leaves var untouched: see
  // number_text.h. status, when given, tells how cleanly the value converted.
  bool readInto(int& var, const std::string& key, Conversion* status = nullptr) const;
  bool readInto(double& var, const std::string& key, Conversion* status = nullptr) const;
  bool readInto(std::string& var, const std::string& key, Conversion* status = nullptr) const;
  // The same for a value text already found; gives how cleanly it converted.
  static Conversion convertInto(int& var, const std::string& text);
  static Conversion convertInto(double& var, const std::string& text);
  static Conversion convertInto(std::string& var, const std::string& text);

  static void trim(std::string& s);
  bool keyExists(const std::string& key) const;
  void remove(const std::string& key);

  const std::map<std::string, std::string>& entries() const { return contents; }
  // The line (from 1) on which the value of key starts, 0 when absent.
  int lineOf(const std::string& key) const;
  // Values reshaped on reading, in the order of the file.
  const std::vector<Reshaped>& reshaped() const { return reshapedValues; }

  friend std::istream& operator>>(std::istream& is, ConfigFile& cf);
  friend std::ostream& operator<<(std::ostream& os, const ConfigFile& cf);

 private:
  std::string delimiter;
  std::string comment;
  std::string sentry;
  std::map<std::string, std::string> contents;
  // Where each value starts, for messages; keyed by the keys of contents,
  // whose nodes stay where they are.
  std::map<std::string_view, int, std::less<>> lines;
  std::vector<Reshaped> reshapedValues;
};

}  // namespace pellumar
