#include "print_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pdf_check.h"
#include "printer_driver.h"
#include "spooler.h"
#include "test_home.h"

namespace {

using namespace quillon;
using namespace quillon::print_host;

// The driver settles paper sizes from the spooler's forms: the tests have a home of their own.
class home_of_the_tests : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<scoped_test_home>(); }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<scoped_test_home> home_;
};
const ::testing::Environment* const home_environment = ::testing::AddGlobalTestEnvironment(new home_of_the_tests);

// Sets an environment variable for one test and restores it after.
class scoped_env {
 public:
  scoped_env(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~scoped_env() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The fake plug-in's log for one test: what each hook received, one line a call.
class plugin_log {
 public:
  explicit plugin_log(const std::string& name)
      : path_(test_output_path("print_host/" + name + ".log")), env_("QUILLON_FAKE_PLUGIN_LOG", path_) {
    std::remove(path_.c_str());
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The lines that start with `prefix`.
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

 private:
  std::string path_;
  scoped_env env_;
};

host_options fake_options() {
  host_options o;
  o.plugin_path = QUILLON_FAKE_PLUGIN;
  o.record_calls = true;
  return o;
}

host_result print_text(const std::string& job_text, const host_options& options = fake_options()) {
  job j;
  std::string error;
  EXPECT_TRUE(parse_job(job_text, j, error)) << error;
  return print_job(j, options);
}

std::string write_file(const std::string& name, const std::string& content) {
  std::string path = test_output_path("print_host/" + name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

const char one_page[] =
    "qjob 1\n"
    "document \"One page\"\n"
    "path p M 0 0 L 10 0 10 10 Z\n"
    "brush b solid 0x0000FF\n"
    "page\n"
    "fillpath p brush=b\n"
    "endpage\n";

TEST(PrintHost, CallsComeInTheDriversOrder) {
  plugin_log log("order");
  host_result r = print_text(one_page);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  std::vector<std::string> expected = {
      "DllCanUnloadNow",
      "DllGetClassObject",
      "IClassFactory::CreateInstance",
      "IClassFactory::Release",
      "DllCanUnloadNow",
      "IPrintOemUni::PublishDriverInterface",
      "plugin:IPrintOemDriverUni::QueryInterface",
      "IPrintOemUni::GetInfo",
      "IPrintOemUni::GetInfo",
  };
  for (int i = 0; i < 14; ++i) expected.push_back("IPrintOemUni::GetImplementedMethod");
  for (const char* call : {"IPrintOemUni::DevMode", "IPrintOemUni::DevMode", "IPrintOemUni::DevMode",
                           "IPrintOemUni::DevMode", "IPrintOemUni::EnableDriver", "IPrintOemUni::EnablePDEV",
                           "IPrintOemUni::DriverDMS", "DrvStartDoc", "plugin:Unidrv::DrvStartDoc", "DrvStartPage",
                           "plugin:Unidrv::DrvStartPage", "DrvFillPath", "DrvSendPage", "plugin:Unidrv::DrvSendPage",
                           "DrvEndDoc", "plugin:Unidrv::DrvEndDoc", "IPrintOemUni::DisablePDEV",
                           "IPrintOemUni::DisableDriver", "plugin:IPrintOemDriverUni::Release",
                           "IPrintOemUni::Release", "DllCanUnloadNow"})
    expected.push_back(call);
  EXPECT_EQ(r.call_names(), expected);

  // The modes in order, and the unload answers before, during and after the object's life.
  std::vector<std::string> details, unload;
  for (const call_record& c : r.calls) {
    if (c.name == "IPrintOemUni::DevMode" || c.name == "IPrintOemUni::GetInfo")
      details.push_back(c.detail + " " + c.result);
    if (c.name == "DllCanUnloadNow") unload.push_back(c.detail + " " + c.result);
  }
  EXPECT_EQ(details, (std::vector<std::string>{"OEMGI_GETSIGNATURE S_OK 0x454B4146", "OEMGI_GETVERSION S_OK 0x1",
                                               "OEMDM_SIZE S_OK cbBufSize=24", "OEMDM_DEFAULT S_OK cbBufSize=24",
                                               "OEMDM_CONVERT S_OK cbBufSize=24", "OEMDM_MERGE S_OK cbBufSize=24"}));
  EXPECT_EQ(unload, (std::vector<std::string>{"loaded S_OK", "object alive S_FALSE", "released S_OK"}));
  EXPECT_EQ(r.pages, 1);
}

TEST(PrintHost, RecordedJobReachesTheHooksWithExactlyItsObjects) {
  plugin_log log("objects");
  std::ifstream in(QUILLON_JOB_CORPUS "/every-call.qjob");
  std::stringstream text;
  text << in.rdbuf();
  host_result r = print_text(text.str());
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> hooks;
  for (const std::string& l : log.lines())
    if (l.rfind("Drv", 0) == 0) hooks.push_back(l);
  const std::vector<std::string> expected = {
      "DrvStartDoc name=\"Every call\" job=1",
      "DrvStartPage size=2480x3508 devmode=paper:9 2100x2970 orient:1 dpi:300x300 form:A4 oem=ok",
      // Whole pixels in 28.4; the complex clip's rectangles in the order given.
      "DrvFillPath path=fl=0x4 curves=2 {BEC:160,160 1760,160 1760,1760} "
      "clip=complex(0,0,300,100)[(0,0,100,100)(200,0,300,100)] brush=0xFF/0xFF org=(1,2) mix=0xD0D mode=2",
      // Curve runs split at whole curves (split=4), then the line with its half pixels.
      "DrvStrokePath path=fl=0x1 curves=3 {BZ:0,0 160,0 320,160 320,320|Z:320,480 160,640 0,640|E:8,-8} "
      "clip=trivial(0,0,2480,3508)[(0,0,2480,3508)] xform=gx0(1,0,0,1,0,0) brush=0xFF/0xFF org=none "
      "line=fl=0x9 join=2 cap=2 width=4.5 style=6,2 mix=0xD0D",
      "DrvStrokeAndFillPath path=fl=0x4 curves=2 {BEC:160,160 1760,160 1760,1760} clip=none xform=none "
      "brush=0xFFFFFFFF/0xFFFFFFFF line=fl=0x0 join=0 cap=0 width=1 style= fill=0xFF/0xFF org=none mix=0xD0D mode=1",
      // Positions in batches of two; the box from the font's ascent, descent and advance; the em
      // of 2048 units is 50 pixels (800 in 28.4).
      "DrvTextOut text=\"Hello\" glyphs=5 accel=0x3 charinc=30 bk=(100,158,280,215) enum:2,2,1 "
      "pos=(100,200)(130,200)(160,200)(190,200)(220,200) hg=72,101,108,108,111 "
      "font=type=0x6004 face=\"Courier New\" units=2048 xform=gx2(0.0488281,0,0,0.0244141,0,0) em16=(0,800) "
      "clip=rect(0,0,400,300)[(0,0,400,300)] extra=none opaque=(0,0,50,50) brush=0xFF/0xFF "
      "opaquebrush=0xFFFFFFFF/0xFFFFFFFF origin=(5,5) mix=0xD0D",
      "DrvTextOut text=\"Hi\" glyphs=2 accel=0x0 charinc=0 bk=(10,0,70,30) pgp pos=(10,20)(40,20) hg=43,76 "
      "font=type=0x2 nometrics xform=none clip=none extra=none opaque=none brush=none opaquebrush=none "
      "origin=none mix=0xD0D",
      "DrvBitBlt target=(10,10,19,12) src=bmp(fmt=1 9x2 topdown rows=FF80|0080) srcpt=(0,0) mask=none maskpt=none "
      "clip=complex(0,0,300,100)[(0,0,100,100)(200,0,300,100)] xlate=xlate(src=1 n=2 [0x0,0xFFFFFF] "
      "past=0xFFFFFFFF) brush=none org=none rop=0xCCCC",
      "DrvBitBlt target=(0,0,10,10) src=none srcpt=none mask=none maskpt=none clip=none xlate=none "
      "brush=0xFF/0xFF org=none rop=0xF0F0",
      // A bottom-up bitmap still reads top row first through pvScan0 and lDelta.
      "DrvStretchBlt target=(0,0,40,40) src=bmp(fmt=3 2x2 bottomup rows=0001|0100) srcrect=(0,0,2,2) mask=none "
      "maskpt=none clip=none xlate=xlate(src=1 n=2 [0x0,0xFFFFFF] past=0xFFFFFFFF) htorg=none mode=4",
      "DrvStretchBltROP target=(0,0,40,40) src=bmp(fmt=5 2x1 topdown rows=0000FFFF0000) srcrect=(0,0,2,1) "
      "mask=none maskpt=none clip=none xlate=xlate(src=8 n=0 [0x112233->0x332211]) htorg=(0,0) mode=3 "
      "brush=0xFF/0xFF rop=0x8888",
      "DrvCopyBits target=(50,50,51,51) src=bmp(fmt=4 1x1 topdown rows=1F00) srcpt=(0,0) clip=none "
      "xlate=xlate(src=2 n=0 [0x112233->0x9C8C42])",
      "DrvCopyBits target=(50,50,51,51) src=page srcpt=(0,0) clip=none xlate=none",
      "DrvSendPage",
      "DrvStartPage size=2480x3508 devmode=paper:9 2100x2970 orient:1 dpi:300x300 form:A4 oem=ok",
      "DrvStartBanding band=(0,0)",
      // A raw record passes as written, even one the engine would never make.
      "DrvFillPath path=fl=0x5 curves=1 {BEZ:0,0 16,16 32,32 48,48 64,64} clip=none brush=0xFF/0xFF org=none "
      "mix=0xD0D mode=1",
      "DrvNextBand band=(0,1000)",
      "DrvCopyBits target=(0,0,1,1) src=bmp(fmt=6 1x1 topdown rows=112233FF) srcpt=none clip=none "
      "xlate=xlate(src=8 n=0 [0x112233->0x332211])",
      "DrvNextBand band=(-1,-1)",
      "DrvEndDoc fl=0x0",
  };
  ASSERT_EQ(hooks.size(), expected.size());
  for (size_t i = 0; i < hooks.size(); ++i) EXPECT_EQ(hooks[i], expected[i]) << i;
}

TEST(PrintHost, ConvertedDevmodeGivesThePage) {
  plugin_log log("devmode");
  // The application asks for Letter landscape; the plug-in's conversion forces 150 dots per
  // inch and the driver then settles the paper's size from its number.
  scoped_env convert("QUILLON_FAKE_PLUGIN_CONVERT", "quality=150,yresolution=150");
  host_result r = print_text(
      "qjob 1\ndevmode paper=1 orientation=2 quality=600 yresolution=600\npage\nendpage\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(log.lines("DevMode OEMDM_DEFAULT"),
            std::vector<std::string>{"DevMode OEMDM_DEFAULT in=paper:9 2100x2970 orient:1 dpi:300x300 form:A4 buf=24"});
  // The application's DEVMODE comes with the driver's default private part right behind it.
  EXPECT_EQ(log.lines("DevMode OEMDM_CONVERT"),
            std::vector<std::string>{"DevMode OEMDM_CONVERT in=paper:1 2100x2970 orient:2 dpi:600x600 form:A4 "
                                     "part=ours extra=24 behind=yes"});
  EXPECT_EQ(log.lines("DevMode OEMDM_MERGE"),
            std::vector<std::string>{"DevMode OEMDM_MERGE in=paper:1 2159x2794 orient:2 dpi:150x150 form:Letter"});
  EXPECT_EQ(log.lines("DrvStartPage"),
            std::vector<std::string>{
                "DrvStartPage size=1650x1275 devmode=paper:1 2159x2794 orient:2 dpi:150x150 form:Letter oem=ok"});
  EXPECT_EQ(log.lines("EnablePDEV"),
            std::vector<std::string>{"EnablePDEV printer=\"Quillon Printer\" patterns=6 res=1650x1275@150x150 "
                                     "unidrv=18,20,69,23,14,15,16,33,32,35,34,58,57,19"});
  EXPECT_EQ(r.page.width, 1650);
  EXPECT_EQ(r.page.height, 1275);
  EXPECT_EQ(r.page.paper_width, 2794);
  EXPECT_EQ(r.devmode.dmPrintQuality, 150);
}

TEST(PrintHost, GeometryOfTheDevmode) {
  const struct {
    short paper, width, length, orientation, quality, yresolution;
    LONG px_width, px_height;
  } cases[] = {
      {DMPAPER_A4, 0, 0, 1, 300, 300, 2480, 3508},
      {DMPAPER_A4, 0, 0, 2, 300, 300, 3508, 2480},
      {DMPAPER_LETTER, 0, 0, 1, 600, 300, 5100, 3300 / 1},
      {DMPAPER_USER, 1000, 500, 1, 254, 254, 1000, 500},
      {DMPAPER_USER, 0, 0, 1, 0, 0, 2480, 3508},   // nothing usable: A4 at 300
      {DMPAPER_A5, 0, 0, 7, 72, -1, 420, 595},      // an unknown orientation is portrait
      // Every form of the spooler's list by its position, the user's forms after the standard ones.
      {2, 0, 0, 1, 300, 300, 2550, 3300},   // Letter Small
      {27, 0, 0, 1, 300, 300, 1299, 2598},  // Envelope DL
      {64, 0, 0, 2, 300, 300, 7016, 4961},  // A2, landscape
      {65, 0, 0, 1, 300, 300, 3508, 4961},  // A3 Transverse
      {67, 0, 0, 1, 300, 300, 1748, 1240},  // the user's "Postcard", 148 x 105 mm
  };
  ASSERT_TRUE(add_user_form("Postcard", 148000, 105000));
  for (const auto& c : cases) {
    DEVMODEW dm{};
    dm.dmPaperSize = c.paper;
    dm.dmPaperWidth = c.width;
    dm.dmPaperLength = c.length;
    dm.dmOrientation = c.orientation;
    dm.dmPrintQuality = c.quality;
    dm.dmYResolution = c.yresolution;
    page_geometry g = geometry_of(dm);
    EXPECT_EQ(g.width, c.px_width) << c.paper << " " << c.orientation;
    EXPECT_EQ(g.height, c.px_height) << c.paper << " " << c.orientation;
  }
}

TEST(PrintHost, TextAtTheEdgesOfTheCoordinateRangeKeepsItsBoxInside) {
  // The default background box reaches one ascent above and one advance past the glyphs.
  plugin_log log("edges");
  host_result r = print_text(
      "qjob 1\nfont f \"Courier New\" 50 units=2048 ascent=1705 descent=615 width=1229\n"
      "text low \"A\" 0 -2147483648\ntext high \"B\" 2147483647 2147483647\n"
      "page\ntextout low f\ntextout high f\nendpage\n");
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> lines = log.lines("DrvTextOut");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("bk=(0,-2147483648,30,-2147483633)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("bk=(2147483647,2147483605,2147483647,2147483647)"), std::string::npos) << lines[1];
}

TEST(PrintHost, UnhookedCallsGoToTheDriversOwnFunctions) {
  plugin_log log("unhooked");
  // The plug-in hooks the job calls only: the engine hands the fill to the driver itself.
  scoped_env hooks("QUILLON_FAKE_PLUGIN_HOOKS", "33,32,35,34");
  host_result r = print_text(one_page);
  ASSERT_TRUE(r.ok) << r.error;
  auto fill = std::find_if(r.calls.begin(), r.calls.end(),
                           [](const call_record& c) { return c.name.find("FillPath") != std::string::npos; });
  ASSERT_NE(fill, r.calls.end());
  EXPECT_EQ(fill->caller, "host");
  EXPECT_EQ(fill->name, "Unidrv::DrvFillPath");
  EXPECT_EQ(fill->detail, "line 6");
  EXPECT_TRUE(log.lines("DrvFillPath").empty());
}

TEST(PrintHost, DriverTableCanLackFunctions) {
  plugin_log log("missing");
  host_options o = fake_options();
  o.unidrv_missing = {INDEX_DrvStretchBltROP, INDEX_DrvStartBanding};
  host_result r = print_text(one_page, o);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(log.lines("EnablePDEV"),
            std::vector<std::string>{"EnablePDEV printer=\"Quillon Printer\" patterns=6 res=2480x3508@300x300 "
                                     "unidrv=18,20,23,14,15,16,33,32,35,34,58,19"});
}

TEST(PrintHost, RefusedPageAbortsTheDocumentAndStillReleasesThePlugin) {
  plugin_log log("refused");
  host_options o = fake_options();
  o.unidrv_failing = {INDEX_DrvStartPage};
  host_result r = print_text(one_page, o);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the printer refused page 1 (DrvStartPage returned FALSE)");
  std::vector<std::string> names = r.call_names();
  std::vector<std::string> tail(names.end() - 9, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"DrvStartPage", "plugin:Unidrv::DrvStartPage", "DrvEndDoc",
                                            "plugin:Unidrv::DrvEndDoc", "IPrintOemUni::DisablePDEV",
                                            "IPrintOemUni::DisableDriver", "plugin:IPrintOemDriverUni::Release",
                                            "IPrintOemUni::Release", "DllCanUnloadNow"}));
  EXPECT_EQ(log.lines("DrvEndDoc"), std::vector<std::string>{"DrvEndDoc fl=0x1"});
  EXPECT_TRUE(log.lines("DrvFillPath").empty());
  EXPECT_EQ(r.calls.back().result, "S_OK");
}

TEST(PrintHost, FailingDrawingCallsAreWarningsNotFailures) {
  plugin_log log("draw-fails");
  scoped_env hooks("QUILLON_FAKE_PLUGIN_HOOKS", "33,32,35,34");
  host_options o = fake_options();
  o.unidrv_failing = {INDEX_DrvFillPath};
  host_result r = print_text(one_page, o);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.warnings, std::vector<std::string>{"line 6: the printer could not draw it"});
}

TEST(PrintHost, PluginsThatCannotBeUsed) {
  std::string not_a_library = write_file("libNothing.so", "not a shared library");
  const struct {
    std::string path;
    std::string error_start;
  } cases[] = {
      {test_output_path("print_host/libMissing.so"), "no rendering plug-in at "},
      {not_a_library, "cannot load the rendering plug-in " + not_a_library + ": "},
  };
  for (const auto& c : cases) {
    host_options o;
    o.plugin_path = c.path;
    host_result r = print_text(one_page, o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind(c.error_start, 0), 0u) << r.error;
    EXPECT_TRUE(r.calls.empty());
  }
}

TEST(PrintHost, ReportsWhereThePluginPutThePdf) {
  plugin_log log("output");
  scoped_env out("QUILLON_FAKE_PLUGIN_OUTPUT", "/tmp/out/One page.pdf");
  host_result r = print_text(one_page);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.output_path, "/tmp/out/One page.pdf");
}

TEST(PrintHost, DocumentNames) {
  const struct {
    const char* job_line;
    const char* option;
    const char* logged;
  } cases[] = {
      {"document \"Report\"\n", "", "DrvStartDoc name=\"Report\" job=1"},
      {"document none\n", "", "DrvStartDoc name=none job=1"},
      {"document \"Report\"\n", "From the command line", "DrvStartDoc name=\"From the command line\" job=1"},
  };
  for (const auto& c : cases) {
    plugin_log log("names");
    host_options o = fake_options();
    o.job_name = c.option;
    host_result r = print_text(std::string("qjob 1\n") + c.job_line + "page\nendpage\n", o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(log.lines("DrvStartDoc"), std::vector<std::string>{c.logged});
  }
}

TEST(PrintHost, TextFileAsPagesOfMonospaceLines) {
  plugin_log log("text");
  std::string text;
  for (int i = 1; i <= 70; ++i) text += "line " + std::to_string(i) + "\n";
  host_result r = print_file(write_file("seventy.txt", text), fake_options());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pages, 2);  // 64 lines a page on A4 at 300 dots per inch
  std::vector<std::string> lines = log.lines("DrvTextOut");
  ASSERT_EQ(lines.size(), 70u);
  EXPECT_EQ(log.lines("DrvStartDoc"), std::vector<std::string>{"DrvStartDoc name=\"seventy.txt\" job=1"});
  // Half-inch margins, 25-pixel advances of a 10-point face, the baseline one ascent (35 pixels)
  // down; glyph handles are the face's glyph indexes, not the characters.
  EXPECT_NE(lines[0].find("text=\"line 1\" glyphs=6 accel=0x3 charinc=25 bk=(150,150,300,198) "), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(" pgp pos=(150,185)(175,185)(200,185)(225,185)(250,185)(275,185) hg=79,76,81,72,3,20 "),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("xform=gx2(0.0203451,0,0,0.0203451,0,0) em16=(0,667)"), std::string::npos);
  EXPECT_NE(lines[1].find("pos=(150,235)"), std::string::npos);
  EXPECT_NE(lines[0].find("face=\"Courier New\""), std::string::npos);
  EXPECT_NE(lines[64].find("text=\"line 65\"") , std::string::npos);
  EXPECT_NE(lines[64].find("pos=(150,185)"), std::string::npos);
}

// A file of `size` bytes that takes no room on disk (it holds only a hole).
std::string sparse_file(const std::string& name, std::uintmax_t size) {
  std::string path = write_file(name, "");
  std::filesystem::resize_file(path, size);
  return path;
}

TEST(PrintHost, FilesThatCannotBePrinted) {
  const std::string not_text =
      " is not printed: it holds NUL bytes, so it is not plain text (a word processor's document, say, is not "
      "printed: save it as plain text first)";
  // A text file of nothing but NUL bytes (a hole), and one byte more than a recorded job may hold.
  const std::string huge_text = sparse_file("huge.txt", (std::uintmax_t(8) << 20) + 1);
  const std::string huge_job = sparse_file("huge.qjob", (std::uintmax_t(256) << 20) + 1);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {test_output_path("print_host/absent.txt"), "no such file: " + test_output_path("print_host/absent.txt")},
      {test_output_path("print_host"), test_output_path("print_host") + " is not a regular file"},
      {write_file("binary.txt", std::string("ab\0cd", 5)),
       test_output_path("print_host/binary.txt") + not_text},
      {write_file("utf16.txt", std::string("h\0i\0\n\0", 6)),
       test_output_path("print_host/utf16.txt") + " is not printed: it looks like UTF-16 text without a byte-order mark"},
      {write_file("broken.qjob", "qjob 1\npage\n"), test_output_path("print_host/broken.qjob") +
                                                        ": line 2: the page has no endpage"},
      {write_file("broken.png", "not a PNG"),
       test_output_path("print_host/broken.png") + ": not a readable PNG file"},
      {huge_text, huge_text + not_text},
      {huge_job, huge_job + ": it is larger than 256 MB"},
  };
  for (const auto& c : cases) {
    host_result r = print_file(c.path, fake_options());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    EXPECT_TRUE(r.calls.empty()) << c.path;  // nothing reaches the plug-in
  }
  std::remove(huge_text.c_str());
  std::remove(huge_job.c_str());
}

// Peak resident memory of this process, or of the children it has waited for, in kilobytes.
long peak_kilobytes(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

TEST(PrintHost, FileOverTheLimitIsRefusedUnread) {
  // Twice what a recorded job may hold: printed in a child, whose peak memory then shows whether
  // the file was loaded before it was refused.
  const std::string path = sparse_file("over.qjob", std::uintmax_t(512) << 20);
  // The child starts with this process's memory; children waited for earlier count too.
  const long before = std::max(peak_kilobytes(RUSAGE_SELF), peak_kilobytes(RUSAGE_CHILDREN));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host_result r = print_file(path, fake_options());
    _exit(!r.ok && r.error.find("is larger than 256 MB") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::remove(path.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(peak_kilobytes(RUSAGE_CHILDREN) - before, 64 * 1024);
}

// A text file of any size prints: here 9 MB, nearly all of it control characters a text editor
// does not show, around two lines.
TEST(PrintHost, TextFilesHaveNoSizeLimit) {
  plugin_log log("large_text");
  const std::string path = write_file("large.txt", "first\n" + std::string(size_t(9) << 20, '\a') + "second\n");
  host_result r = print_file(path, fake_options());
  std::remove(path.c_str());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pages, 1);
  std::vector<std::string> lines = log.lines("DrvTextOut");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("text=\"first\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("text=\"second\""), std::string::npos) << lines[1];
}

// Peak memory (kilobytes) of a child that prints the text file `path` without keeping a record
// of the calls, or -1 when the print failed.
long peak_of_printing(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    host_options o = fake_options();
    o.record_calls = false;
    host_result r = print_file(path, o);
    _exit(r.ok ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// A text job is played a page at a time: 2,000 pages take the memory 200 pages take.
TEST(PrintHost, TextJobsTakeTheSameMemoryWhateverTheirLength) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine: peak memory says nothing here";
#endif
  std::string page;
  for (int line = 0; line < 64; ++line) page += "a line of some words, " + std::to_string(line) + "\n";
  std::string short_text, long_text;
  for (int i = 0; i < 200; ++i) short_text += page;
  for (int i = 0; i < 10; ++i) long_text += short_text;
  const std::string short_path = write_file("pages200.txt", short_text);
  const std::string long_path = write_file("pages2000.txt", long_text);
  std::string().swap(long_text);  // the children start with this process's memory
  const long small = peak_of_printing(short_path), large = peak_of_printing(long_path);
  std::remove(short_path.c_str());
  std::remove(long_path.c_str());
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  EXPECT_LT(large - small, 4 * 1024) << "200 pages: " << small << " KB, 2,000 pages: " << large << " KB";
}

}  // namespace
