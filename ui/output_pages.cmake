# The Output, batch Output and "Email Settings" dialogs, and the folder browser they open.
target_sources(quillon_ui PRIVATE output_pages.cpp folder_browser.cpp)
quillon_test(output_pages_test output_pages_test.cpp LIBS quillon_ui_testing)
quillon_test(folder_browser_test folder_browser_test.cpp LIBS quillon_ui)

# Jobs printed through quillon-print and the rendering plug-in after the pages applied.
quillon_test(output_print_test output_print_test.cpp LIBS quillon_ui_testing)
if(TARGET output_print_test)
  add_dependencies(output_print_test quillon-print Quillonuni)
  target_compile_definitions(output_print_test PRIVATE QUILLON_PRINT_PROGRAM="$<TARGET_FILE:quillon-print>"
    QUILLON_PLUGIN="$<TARGET_FILE:Quillonuni>")
endif()
