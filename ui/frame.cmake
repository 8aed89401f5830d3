# The settings plug-in's frame (COM server, page set) and its Links, Bookmark, Info, Font,
# Security and Viewer pages; the plug-in module LumatypeUI built from them.
target_sources(quillon_ui PRIVATE
  oem_ui.cpp
  frame_resources.cpp
  page_rules.cpp
  option_pages.cpp
  option_page_templates.cpp
  links_page.cpp
  example_links.cpp
  font_page.cpp
  pending_pages.cpp
)

# libLumatypeUI.so in the bin folder: only DllGetClassObject and DllCanUnloadNow are exported.
add_library(LumatypeUI MODULE lumatype_ui.cpp module_attach.cpp)
target_link_libraries(LumatypeUI PRIVATE quillon_ui ${CMAKE_DL_LIBS})
quillon_com_server(LumatypeUI)

# Test support: the document property sheet opened headlessly with the plug-in in the test's own
# process, and the stored settings compared before and after.
if(NOT QUILLON_FUZZ)
  add_library(quillon_ui_testing STATIC settings_sheet_testing.cpp lumatype_ui.cpp)
  target_link_libraries(quillon_ui_testing PUBLIC quillon_ui GTest::gtest)
endif()
quillon_test(oem_ui_test oem_ui_test.cpp LIBS quillon_ui_testing)
quillon_test(option_pages_test option_pages_test.cpp LIBS quillon_ui_testing)
quillon_test(links_page_test links_page_test.cpp LIBS quillon_ui_testing)
quillon_test(font_page_test font_page_test.cpp LIBS quillon_ui_testing)

# The pages' values in a file printed through quillon-print and the rendering plug-in.
quillon_test(pages_print_test pages_print_test.cpp LIBS quillon_ui_testing)
if(TARGET pages_print_test)
  add_dependencies(pages_print_test quillon-print Quillonuni)
  target_compile_definitions(pages_print_test PRIVATE QUILLON_PRINT_PROGRAM="$<TARGET_FILE:quillon-print>")
endif()
