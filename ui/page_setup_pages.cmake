# The Page Setup page with the printer's paper forms, and the Watermark page with its two
# dialogs and the preview.
target_sources(quillon_ui PRIVATE
  control_values.cpp
  paper_forms.cpp
  page_setup_page.cpp
  page_setup_resources.cpp
  watermark_pages.cpp
  watermark_preview.cpp)

quillon_test(paper_forms_test paper_forms_test.cpp LIBS quillon_ui)
quillon_test(page_setup_page_test page_setup_page_test.cpp LIBS quillon_ui)
quillon_test(watermark_preview_test watermark_preview_test.cpp LIBS quillon_ui)
quillon_test(watermark_pages_test watermark_pages_test.cpp LIBS quillon_ui)
