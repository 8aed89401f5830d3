# TrueType and OpenType fonts: reader, installed fonts, subsets, font objects.
target_sources(quillon_engine PRIVATE
  fonts/truetype_reader.cpp
  fonts/host_font.cpp
  fonts/subset.cpp
  fonts/cff_subset.cpp
  fonts/truetype_font.cpp
  fonts/host_font_load.cpp
  fonts/truetype_writers.cpp
)
quillon_test(truetype_reader_test fonts/truetype_reader_test.cpp LIBS quillon_engine)
quillon_test(subset_test fonts/subset_test.cpp LIBS quillon_engine)
quillon_test(cff_subset_test fonts/cff_subset_test.cpp LIBS quillon_engine)
if(TARGET cff_subset_test)
  target_compile_definitions(cff_subset_test PRIVATE FONTS_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/fonts/testdata")
endif()
quillon_test(truetype_font_test fonts/truetype_font_test.cpp LIBS quillon_engine)
quillon_test(truetype_encrypted_test fonts/truetype_encrypted_test.cpp LIBS quillon_engine)
foreach(t truetype_font_test truetype_encrypted_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE
      QUILLON_TEST_FONTS_CONF="${PROJECT_SOURCE_DIR}/platform/fonts/quillon-fonts.conf")
  endif()
endforeach()
