// A results document on its way to one destination: stdout or a file named on the command
// line. It is written in whole pieces with checked writes, so that what reached the
// destination always ends between two pieces and an interrupted run can close it as a valid
// document. All records share one lock: the interruption takes it to write their endings, and
// holds it until the process ends.

#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lcc::testkit {

class Record {
 public:
  // format: "console", "json" or "csv" for benchmark results; "tests" for GoogleTest's report,
  // written whole at the end. name is what messages call the destination.
  Record(int fd, std::string name, std::string_view format);
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Appends piece: in JSON, with every text field made valid (control characters escaped,
  // invalid UTF-8 replaced). After a failed write nothing more is written.
  void Write(std::string_view piece);
  // The document is complete: an interruption adds nothing to it.
  void Close();
  // Records a failure found outside Write (a stream's buffered writes).
  void Fail(int error);

  int error() const { return error_; }  // the first failure's errno, 0 while none
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }

  // For "tests": the document to write when the run is interrupted before the report was.
  void SetInterruptedDocument(std::function<std::string(std::string_view reason)> document) {
    interruptedDocument_ = std::move(document);
  }
  // Writes what makes the document valid and says that the run was interrupted by reason.
  // Called with Lock() held.
  void WriteInterrupted(std::string_view reason);

  static std::mutex& Lock();

 private:
  void WriteLocked(std::string_view piece);

  int fd_;
  std::string name_;
  std::string format_;
  int error_ = 0;
  bool written_ = false;
  bool closed_ = false;
  bool inString_ = false;       // JSON: the last piece ended inside a string
  std::size_t csvColumns_ = 0;  // CSV: the header's columns, once written
  std::function<std::string(std::string_view)> interruptedDocument_;
};

}  // namespace lcc::testkit
