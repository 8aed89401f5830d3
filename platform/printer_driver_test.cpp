/*
 * Checks that the interface declarations put each virtual method in the table slot a binary
 * plug-in calls through, and that two groups of driver flags combine to fixed masks. slot_of turns
 * a pointer to a virtual member into its slot index. Each interface test lists the methods in
 * table order and expects index i at position i, so a method declared out of order shows up as a
 * failed position.
 */
#include "printer_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "printer_ui.h"

namespace {

// Slot of a virtual method: a pointer to a virtual member holds 1 + the byte offset of its
// entry in the table of virtual functions.
template <typename F>
size_t slot_of(F method) {
  // Only a two-word member pointer is read; its first word is the one that holds the offset
  // described above.
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &method, sizeof method);
  // Any other remainder means the first word is no table offset, and the test fails.
  EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual method";
  // Example with 8-byte pointers: slot 3 gives 1 + 24 = 25; 25 % 8 is 1, and (25 - 1) / 8 is 3.
  return (words[0] - 1) / sizeof(void*);
}

// IUnknown's three methods take slots 0 to 2, and IClassFactory's two follow at 3 and 4.
TEST(InterfaceSlots, BaseInterfaces) {
  EXPECT_EQ(slot_of(&IUnknown::QueryInterface), 0u);
  EXPECT_EQ(slot_of(&IUnknown::AddRef), 1u);
  EXPECT_EQ(slot_of(&IUnknown::Release), 2u);
  EXPECT_EQ(slot_of(&IClassFactory::CreateInstance), 3u);
  EXPECT_EQ(slot_of(&IClassFactory::LockServer), 4u);
}

TEST(InterfaceSlots, RenderingPluginInterfaceInItsTableOrder) {
  const size_t slots[] = {
      slot_of(&IPrintOemUni::QueryInterface),     slot_of(&IPrintOemUni::AddRef),
      slot_of(&IPrintOemUni::Release),            slot_of(&IPrintOemUni::GetInfo),
      slot_of(&IPrintOemUni::DevMode),            slot_of(&IPrintOemUni::EnableDriver),
      slot_of(&IPrintOemUni::DisableDriver),      slot_of(&IPrintOemUni::EnablePDEV),
      slot_of(&IPrintOemUni::DisablePDEV),        slot_of(&IPrintOemUni::ResetPDEV),
      slot_of(&IPrintOemUni::PublishDriverInterface), slot_of(&IPrintOemUni::GetImplementedMethod),
      slot_of(&IPrintOemUni::DriverDMS),          slot_of(&IPrintOemUni::CommandCallback),
      slot_of(&IPrintOemUni::ImageProcessing),    slot_of(&IPrintOemUni::FilterGraphics),
      slot_of(&IPrintOemUni::Compression),        slot_of(&IPrintOemUni::HalftonePattern),
      slot_of(&IPrintOemUni::MemoryUsage),        slot_of(&IPrintOemUni::TTYGetInfo),
      slot_of(&IPrintOemUni::DownloadFontHeader), slot_of(&IPrintOemUni::DownloadCharGlyph),
      slot_of(&IPrintOemUni::TTDownloadMethod),   slot_of(&IPrintOemUni::OutputCharStr),
      slot_of(&IPrintOemUni::SendFontCmd),        slot_of(&IPrintOemUni::TextOutAsBitmap),
  };
  // The loop below then expects slots 0 to 25 in exactly this order.
  ASSERT_EQ(std::size(slots), 26u);
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], i);
}

TEST(InterfaceSlots, SettingsPluginInterfaceInItsTableOrder) {
  const size_t slots[] = {
      slot_of(&IPrintOemUI::QueryInterface),      slot_of(&IPrintOemUI::AddRef),
      slot_of(&IPrintOemUI::Release),             slot_of(&IPrintOemUI::GetInfo),
      slot_of(&IPrintOemUI::DevMode),             slot_of(&IPrintOemUI::PublishDriverInterface),
      slot_of(&IPrintOemUI::CommonUIProp),        slot_of(&IPrintOemUI::DocumentPropertySheets),
      slot_of(&IPrintOemUI::DevicePropertySheets), slot_of(&IPrintOemUI::DevQueryPrintEx),
      slot_of(&IPrintOemUI::DeviceCapabilities),  slot_of(&IPrintOemUI::UpgradePrinter),
      slot_of(&IPrintOemUI::PrinterEvent),        slot_of(&IPrintOemUI::DriverEvent),
      slot_of(&IPrintOemUI::QueryColorProfile),   slot_of(&IPrintOemUI::FontInstallerDlgProc),
      slot_of(&IPrintOemUI::UpdateExternalFonts),
  };
  ASSERT_EQ(std::size(slots), 17u);
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], i);
}

TEST(DriverFlags, TheEightDrawingHooksAndTheAddedCapabilities) {
  // Each group is checked as one combined mask rather than bit by bit.
  EXPECT_EQ(HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP,
            0x24EBu);
  EXPECT_EQ(GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_HALFTONE |
                GCAPS_OPAQUERECT,
            0x11Fu);
}

}  // namespace
