# TrueType and OpenType fonts: reader, installed fonts, subsets.
target_sources(quillon_engine PRIVATE
  fonts/truetype_reader.cpp
  fonts/host_font.cpp
  fonts/subset.cpp
)
quillon_test(truetype_reader_test fonts/truetype_reader_test.cpp LIBS quillon_engine)
quillon_test(subset_test fonts/subset_test.cpp LIBS quillon_engine)
quillon_fuzz(truetype_fuzz fonts/truetype_fuzz.cpp LIBS quillon_engine CORPUS fonts/fuzz_corpus/truetype)
