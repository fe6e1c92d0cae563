// The one writer of every document the runner produces: benchmark results, test reports,
// profiles. A document is written in whole pieces with checked writes. One that goes to a file
// is written to a temporary file in the target's folder and renamed over the target once it is
// complete (at the end of the run, at an interruption, at a crash); until then the old file is
// untouched, and a document that could not be written whole never replaces it. All records
// share one lock: the interruption takes it to write their endings, and holds it until the
// process ends.

#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lcc::testkit {

class Record {
 public:
  // format: "console", "json" or "csv" for benchmark results; "tests-xml" or "tests-json" for
  // GoogleTest's report, written whole at the end; "profile" for a profile, which an
  // interrupted run drops.
  // To a stream the process was given (stdout); name is what messages call it.
  Record(int fd, std::string name, std::string_view format);
  // To the file path leads to. A FIFO or a device is written as it is, opened without waiting
  // (a FIFO that no process reads is refused). Null, with why, when it cannot be opened.
  static std::unique_ptr<Record> ToFile(const std::string& path, std::string_view format,
                                        std::string& why);
  ~Record();  // a document never completed leaves the target as it was
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Appends piece: in JSON, with every text field made valid (control characters escaped,
  // invalid UTF-8 replaced). After a failed write nothing more is written.
  void Write(std::string_view piece);
  // Appends what fd holds, from its start (a document another writer made in memory).
  void WriteFrom(int fd);
  // The document is complete: its last write is checked and it replaces the target.
  void Close();
  // Records a failure found outside Write (a stream's buffered writes).
  void Fail(int error);

  int error() const { return error_; }  // the first failure's errno, 0 while none
  const std::string& name() const { return name_; }

  // For a test report: the document to write when the run stops before the report was, prepared
  // while the run goes on: the text before the reason and the text after it.
  void PrepareStoppedDocument(std::string head, std::string tail);

  // Every open document ended as valid, saying that the run was interrupted (key
  // "interrupted") or crashed (key "crashed") and why, then completed. Safe in a signal
  // handler: it writes, renames and reads storage prepared before. With Lock() held, or from
  // the crash report. Once per process: a second call waits for the first to end the records
  // and returns false.
  static bool StopAll(std::string_view key, std::string_view reason) noexcept;

  static std::timed_mutex& Lock();

 private:
  Record(int fd, std::string name, std::string_view format, std::string target,
         std::string temporary);
  void WriteLocked(std::string_view piece);
  void SetError(int error);
  void WriteStopped(std::string_view key, std::string_view reason) noexcept;
  int Put(std::string_view piece) noexcept;  // one checked write; the errno, or 0
  void Complete() noexcept;                  // checks, closes and renames

  int fd_;
  std::string name_;
  std::string format_;
  std::string target_;     // the file renamed over; empty for a stream, a FIFO, a device
  std::string temporary_;  // where the document is written until then
  // Read by a stop that could not take the lock (a crash, a stalled writer).
  std::atomic<int> error_{0};
  std::atomic<bool> written_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> writing_{false};        // a write is under way (for a stop that cannot wait)
  bool inString_ = false;                   // JSON: the last piece ended inside a string
  std::atomic<std::size_t> csvColumns_{0};  // CSV: the header's columns, once written
  std::string stopped_[2][2];               // prepared documents: head and tail, two in turn
  std::atomic<int> stoppedReady_{-1};
};

}  // namespace lcc::testkit
