# The Output, batch Output and "Email Settings" dialogs, and the folder browser they open.
target_sources(quillon_ui PRIVATE output_pages.cpp folder_browser.cpp)
quillon_test(output_pages_test output_pages_test.cpp LIBS quillon_ui)
quillon_test(folder_browser_test folder_browser_test.cpp LIBS quillon_ui)
