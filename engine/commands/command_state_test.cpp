/*
 * Tests three parts of the command layer: the command state's reset, image kind detection from a
 * file's first bytes, and the table that maps document handles to documents. The reset test first
 * moves each field away from its default. It then checks that a reset with keep flag 1 restores
 * the text and image settings but leaves the page fields, and that keep flag 0 restores the page
 * fields too. The handle test resets the shared table before it starts, because that table
 * outlives each test.
 */
#include "command_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "document_handles.h"
#include "pdf_check.h"
#include "pdf_document.h"

namespace {

TEST(CommandState, ResetKeepsThePageWordsWhenAsked) {
    pdf_document* doc = new_document();
    command_state& c = doc->commands;
    EXPECT_EQ(c.tiff_first_page, 1);
    EXPECT_EQ(c.font_name, "Times-Roman");
    EXPECT_EQ(c.command_page_width, 594);
    // Every value differs from its default, so a reset that skipped a field would show up in the
    // checks below.
    c.tiff_first_page = 3, c.tiff_page_count = 2, c.font_size = 9;
    c.font_name.assign("Courier");
    c.encoding_name.assign("winansi");
    c.text_origin_x = 1, c.option_107 = 5, c.option_108_b = 6, c.image_box = {1, 2, 3, 4};
    c.command_page_width = 100, c.command_page_height = 200, c.command_page_open = 1, c.keep_page_open = 1;
    c.page_opened_for_image = PAGE_OPENED_BY_COMMAND;
    c.pending_bookmark.assign("Chapter");
    c.mask_switch = 7, c.option_126 = 1;
    c.compression_names[2].assign("jpeg");

    // Keep flag 1 restores the font, encoding, origin and image fields, while the page size, the
    // open flags and the pending bookmark survive.
    reset_command_state(doc, 1);
    EXPECT_EQ(c.tiff_first_page, 1);
    EXPECT_EQ(c.tiff_page_count, 0);
    EXPECT_EQ(c.font_size, 16);
    EXPECT_EQ(c.font_name, "Times-Roman");
    EXPECT_EQ(c.encoding_name, "host");
    EXPECT_EQ(c.text_origin_x, 64);
    EXPECT_EQ(c.option_107, 0);
    EXPECT_EQ(c.option_108_b, 0);
    EXPECT_EQ(c.image_box.height, 0);
    EXPECT_EQ(c.command_page_width, 100);  // the page words stay
    EXPECT_EQ(c.command_page_open, 1);
    EXPECT_EQ(c.pending_bookmark, "Chapter");

    // Keep flag 0 also restores the page fields, but the mask switch, option 126 and the
    // compression names are outside the reset and keep the values set above.
    reset_command_state(doc, 0);
    EXPECT_EQ(c.command_page_width, 594);
    EXPECT_EQ(c.command_page_height, 792);
    EXPECT_EQ(c.command_page_open, 0);
    EXPECT_EQ(c.keep_page_open, 0);
    EXPECT_EQ(c.page_opened_for_image, PAGE_OPENED_BY_NONE);
    EXPECT_EQ(c.pending_bookmark, "");
    EXPECT_EQ(c.mask_switch, 7);  // outside the reset
    EXPECT_EQ(c.option_126, 1);
    EXPECT_EQ(c.compression_names[2], "jpeg");
    // A null document must be accepted; the test passes only if this call returns without
    // crashing.
    reset_command_state(nullptr, 0);
    delete_document(doc);
}

// The ten-byte PNG is detected but the nine-byte one is not, so detection needs the full ten
// bytes; the GIF and text files are not recognised kinds.
TEST(CommandState, ImageKindsFromTheFirstTenBytes) {
    const struct {
        const char* name;
        std::string bytes;
        int kind;
    } files[] = {
        {"intel.tif", std::string("II*\0", 4) + "123456", IMAGE_KIND_TIFF},
        {"motorola.tif", std::string("MM\0*", 4) + "123456", IMAGE_KIND_TIFF},
        {"photo.jpg", "\xFF\xD8\xFF\xE0" "123456", IMAGE_KIND_JPEG},
        {"picture.png", "\x89PNG\r\n\x1A\n12", IMAGE_KIND_PNG},
        {"animation.gif", "GIF89a1234", IMAGE_KIND_NONE},
        {"short.png", "\x89PNG\r\n\x1A\n1", IMAGE_KIND_NONE},
        {"text.txt", "plain text here", IMAGE_KIND_NONE},
    };
    for (const auto& f : files) {
        // Each sample is written under the test output folder and detected by its path; the file
        // name is added to a failure message.
        const std::string path = quillon::test_output_path("commands/kinds/" + std::string(f.name));
        std::ofstream(path, std::ios::binary) << f.bytes;
        EXPECT_EQ(detect_image_kind(path.c_str()), f.kind) << f.name;
    }
    // A path with no file behind it and a null path both give no kind.
    EXPECT_EQ(detect_image_kind(quillon::test_output_path("commands/kinds/missing.png").c_str()), IMAGE_KIND_NONE);
    EXPECT_EQ(detect_image_kind(nullptr), IMAGE_KIND_NONE);
}

TEST(DocumentHandles, HandlesRunFromOneTo1023) {
    quillon::reset_document_table();
    pdf_document* a = new_document();
    pdf_document* b = new_document();
    EXPECT_EQ(register_document(a), 1);
    EXPECT_EQ(register_document(b), 2);
    EXPECT_EQ(document_from_handle(1), a);
    EXPECT_EQ(document_from_handle(2), b);
    // Handle 3 is within range but was never registered, so an empty slot also gives null, just
    // like handles outside the table.
    for (int handle : {0, -1, 1024, 3}) EXPECT_EQ(document_from_handle(handle), nullptr) << handle;
    EXPECT_EQ(release_handle(1), 1);
    EXPECT_EQ(document_from_handle(1), nullptr);
    EXPECT_EQ(register_document(b), 1);  // the first empty slot
    EXPECT_EQ(release_handle(0), 0);
    EXPECT_EQ(release_handle(1024), 0);
    // A null document gets no handle.
    EXPECT_EQ(register_document(nullptr), 0);
    // A full table takes no more.
    quillon::reset_document_table();
    // ASSERT stops at the first wrong handle, because the full-table check below depends on every
    // slot being taken.
    for (int i = 1; i <= DOCUMENT_TABLE_SIZE; ++i) ASSERT_EQ(register_document(a), i);
    EXPECT_EQ(register_document(b), 0);
    // The table is reset before the documents are deleted so that no slot still points at freed
    // memory.
    quillon::reset_document_table();
    delete_document(a);
    delete_document(b);
}

}  // namespace
