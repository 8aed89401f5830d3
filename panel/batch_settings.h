// The control panel's side of the batch values in the printer's registry key
// (HKEY_LOCAL_MACHINE "Software\Vellacor\Quillon"): the output rule it reads, and the handshake
// values it writes around each document it prints. The key is opened afresh for every access and
// closed after it. A read of a missing key or value gives the value's default; a write creates
// the key when it is missing, so that a batch run before any plug-in has stored its settings
// still hands its output paths over.
#pragma once

#include <chrono>
#include <string>

// Batch_SaveMode: 1, 2 or 3; a missing value or any other number counts as 2.
int ReadBatchSaveMode();
// Batch_SaveExist as stored (1 overwrite, 2 number the name, 3 append); missing: 1.
int ReadBatchSaveExist();
// Batch_path; missing or unreadable (longer than its 256 bytes): empty.
std::string ReadBatchPath();

// Batch_SaveFile := `path`. False when it was not written.
bool WriteBatchSaveFile(const std::string& path);
// Batch_SaveFile := `output` with ".pdf" as its extension (see pdf_path_of). False, writing
// nothing, when that path does not fit the plug-in's 256-byte buffer, or when it was not written.
bool SetBatchSaveFileAsPdf(const std::string& output);
// Batch_flag := 1 when `value` is 1, else 0. False when it was not written.
bool SetBatchFlag(int value);
// Batch_PrintStart := 1. False when it was not written.
bool SetBatchPrintStart();
// Batch_PrintStart; missing: 0.
int ReadBatchPrintStart();

// (Batch_PrintStart := 0 is the settings store's ClearBatchPrintStart.)

// How long the panel waits for one document when nothing says otherwise: five minutes.
constexpr std::chrono::milliseconds DEFAULT_BATCH_TIMEOUT{300000};

// How long a print program that is given up has to end after SIGTERM before it is killed.
constexpr std::chrono::milliseconds DEFAULT_STOP_GRACE{5000};

// How the panel waits for the plug-in to finish one document.
struct print_wait {
    std::chrono::milliseconds poll{1000};                    // between two reads of Batch_PrintStart
    std::chrono::milliseconds timeout = DEFAULT_BATCH_TIMEOUT;  // then the document is given up
    std::chrono::milliseconds grace = DEFAULT_STOP_GRACE;    // then a program given up is killed
};

// The time-out of the environment: QUILLON_BATCH_TIMEOUT seconds (a positive number, fractions
// allowed), else DEFAULT_BATCH_TIMEOUT.
std::chrono::milliseconds BatchTimeoutFromEnvironment();

// Reads Batch_PrintStart until it is 0 (the plug-in has ended the job), sleeping `wait.poll`
// between reads. True when it became 0; false when `wait.timeout` passed first.
bool WaitForPrintDone(const print_wait& wait);
