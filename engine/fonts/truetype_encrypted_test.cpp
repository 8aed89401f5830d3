/*
 * Writes a one-page PDF under set_security with the passwords "owner" and "user", once for each
 * pairing of key length 5 or 16 with compression level 0 or 6. Each page shows a Chinese line in
 * SimSun, embedded, and a Latin word in Arial. Each file must keep the CMap keywords out of its
 * clear text and pass the validity check and qpdf, both opened with the user password. Both lines
 * must come back in the extracted text.
 */
#include "fonts/truetype_font.h"

#include "fonts/truetype_test_support.h"
#include "security.h"

using namespace truetype_testing;

TEST_F(TrueTypeFonts, EncryptedDocumentWithSubsetAndToUnicode) {
    // The code page is set before the document is made, as in the other SimSun tests, which take
    // SimSun as a CJK font under 936.
    setenv("QUILLON_CODEPAGE", "936", 1);
    const std::u16string line = u"\u4E2D\u6587\u5B57\u4F53\u2630";
    for (int key_length : {5, 16}) {
        for (int compression : {0, 6}) {
            std::string path = quillon::test_output_path("fonts/truetype-encrypted-" + std::to_string(key_length) + "-" +
                                                         std::to_string(compression) + ".pdf");
            {
                doc_ptr doc(new_document());
                pdf_document* d = doc.get();
                d->compression_level = compression;
                ASSERT_EQ(open_output_file(d, path.c_str()), 1);
                ASSERT_EQ(set_security(d, 1, -4, key_length, "owner", "user"), 1);
                ASSERT_EQ(begin_page(d, 300, 200), 1);
                int f = find_host_font(d, "SimSun", 1);
                ASSERT_GE(f, 0);
                show(d, f, 120, line);
                int g = find_host_font(d, "Arial", 1);
                ASSERT_GE(g, 0);
                show(d, g, 60, u"Quillon");
                end_page(d);
                close_document(d);
            }
            // The file is read only after the inner block has closed the document and released its
            // doc_ptr, so it is complete on disk.
            std::string pdf = quillon::read_file(path);
            // Nothing of the CMap stands in clear text.
            EXPECT_EQ(pdf.find("beginbfrange"), std::string::npos);
            EXPECT_EQ(pdf.find("/Registry (Adobe)"), std::string::npos);
            quillon::expect_valid_pdf(path, 1, "user");
            quillon::command_result check = quillon::run_command({"qpdf", "--check", "--password=user", path});
            EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
            std::string text = text_of(path, "user");
            EXPECT_NE(text.find(utf8(line)), std::string::npos) << text;
            EXPECT_NE(text.find("Quillon"), std::string::npos) << text;
        }
    }
}
