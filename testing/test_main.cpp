// main() of every test program: the installed fonts are those of the project's fonts
// configuration, so a face name resolves to the same file on every machine, and the ANSI code
// page is 1252 whatever the machine's locale (tests that need another set it themselves).
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QUILLON_FONTS_CONF", QUILLON_PROJECT_FONTS_CONF, 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("QUILLON_CODEPAGE");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
