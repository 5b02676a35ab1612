#pragma once
// A permissive key/value reader: "key = value" lines, comments, continuation
// lines, an optional end-of-data sentry, and the last repeated key wins.
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>

#include "io/number_text.h"

namespace pellumar {

class ConfigFile {
 public:
  // Raised when the file cannot be opened; filename is exactly as passed.
  struct file_not_found : std::runtime_error {
    file_not_found(std::string filename, std::string reason);
    std::string filename;
    std::string reason;
  };

  ConfigFile(std::string filename, std::string delimiter = "=", std::string comment = "#",
             std::string sentry = "");
  ConfigFile();
  // Reads from a stream instead of a file (tests, fuzzing).
  ConfigFile(std::istream& in, std::string delimiter, std::string comment, std::string sentry);

  // Converts the value of key into var and returns true; false (var untouched)
  // when the key is absent. A value that does not start with a number, or an
  // integer outside the 32-bit range, also leaves var untouched: see
  // number_text.h. status, when given, tells how cleanly the value converted.
  bool readInto(int& var, const std::string& key, Conversion* status = nullptr) const;
  bool readInto(double& var, const std::string& key, Conversion* status = nullptr) const;
  bool readInto(std::string& var, const std::string& key, Conversion* status = nullptr) const;

  template <class T>
  static T string_as_T(const std::string& s);

  static void trim(std::string& s);
  bool keyExists(const std::string& key) const;
  void remove(const std::string& key);

  const std::map<std::string, std::string>& entries() const { return contents; }
  // The line (from 1) on which the value of key starts, 0 when absent.
  int lineOf(const std::string& key) const;

  friend std::istream& operator>>(std::istream& is, ConfigFile& cf);
  friend std::ostream& operator<<(std::ostream& os, const ConfigFile& cf);

 private:
  std::string delimiter;
  std::string comment;
  std::string sentry;
  std::map<std::string, std::string> contents;
  std::map<std::string, int> lines;  // where each value starts, for messages
};

template <>
int ConfigFile::string_as_T<int>(const std::string& s);
template <>
double ConfigFile::string_as_T<double>(const std::string& s);
template <>
std::string ConfigFile::string_as_T<std::string>(const std::string& s);

}  // namespace pellumar
