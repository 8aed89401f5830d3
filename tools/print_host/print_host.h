// The print host: plays the application, the spooler and the core printer driver (Unidrv) for a
// rendering plug-in loaded from its shared library, in the order the driver calls a plug-in:
//   DllCanUnloadNow, DllGetClassObject, IClassFactory::CreateInstance and Release,
//   DllCanUnloadNow, PublishDriverInterface, GetInfo, GetImplementedMethod, DevMode (SIZE,
//   DEFAULT, CONVERT, MERGE), EnableDriver, EnablePDEV, [DriverDMS], then the job: DrvStartDoc,
//   per page DrvStartPage, the drawing calls, DrvStartBanding/DrvNextBand or DrvSendPage,
//   DrvEndDoc; then DisablePDEV, DisableDriver, Release and DllCanUnloadNow.
// A call goes to the plug-in's hook when its table has one, else to the driver's own function.
// Every call either way is recorded.
#pragma once

#include <string>
#include <vector>

#include "devmode.h"
#include "job.h"

namespace quillon::print_host {

// One call between the host and the plug-in (or the host's own driver), in the order made.
struct call_record {
  std::string caller;  // "host" (driver, engine or spooler calling) or "plugin" (the plug-in calling the host)
  std::string name;    // e.g. "DllCanUnloadNow", "IPrintOemUni::DevMode", "DrvStartPage" (the plug-in's
                       // hook), "Unidrv::DrvStartPage" (the driver's own), "IPrintOemDriverUni::AddRef"
  std::string detail;  // what the call was about, e.g. "OEMDM_CONVERT", "line 12", "(0,1000)"
  std::string result;  // e.g. "S_OK", "TRUE", "S_OK cbBufSize=100"
};

struct host_options {
  std::string plugin_path;            // the plug-in's shared library; empty: default_plugin_path()
  std::string job_name;               // document name; empty: the recorded job's, else the file's name
  std::vector<ULONG> unidrv_missing;  // driver functions (INDEX_) left out of its table (tests)
  std::vector<ULONG> unidrv_failing;  // driver functions that answer FALSE (tests)
  bool record_calls = false;          // keep the job's drawing and page calls in host_result::calls (tests)
};

// The printed page as the job's DEVMODE gives it.
struct page_geometry {
  short paper_width = 0;   // tenths of a millimetre across the page (orientation applied)
  short paper_length = 0;  // tenths of a millimetre down the page
  LONG dpi_x = 300;        // dmPrintQuality
  LONG dpi_y = 300;        // dmYResolution
  LONG width = 0;          // pixels
  LONG height = 0;
};

struct host_result {
  bool ok = false;                    // the job went through (faults of the plug-in's release are warnings)
  std::string error;                  // why not, for the user
  std::vector<std::string> warnings;  // faults that did not stop the job
  std::vector<call_record> calls;    // set-up and release calls; the job's too with record_calls
  std::string output_path;            // where the plug-in says the PDF went; empty when it does not say
  page_geometry page;
  DEVMODEW devmode{};                 // the job's public DEVMODE after the plug-in converted it
  int pages = 0;                      // pages begun
  bool no_file_chosen = false;        // the plug-in refused the job without naming a file it could not write
  std::string no_file_reason;         // why, as the plug-in says it ("the save was cancelled"; "" not said)

  // The calls' names in order (caller "plugin" prefixed with "plugin:").
  std::vector<std::string> call_names() const;
};

// libQuillonuni.so in the running program's folder.
std::string default_plugin_path();

enum class file_kind { text, image, recorded };
// By extension: .qjob a recorded job; .png .jpg .jpeg .tif .tiff .gif .bmp an image; anything
// else text.
file_kind kind_of_file(const std::string& path);

// Prints a file through the plug-in.
host_result print_file(const std::string& path, const host_options& options);
// Prints a recorded job through the plug-in (document name: the options', else the job's, else "job").
host_result print_job(const job& j, const host_options& options);

// The page of a DEVMODE: paper and resolution (the driver settles them after the plug-in's
// conversion: a known paper number sets the size; landscape turns the page).
page_geometry geometry_of(const DEVMODEW& dm);

}  // namespace quillon::print_host
