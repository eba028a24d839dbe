#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A test binary started by hand (not by CTest) still finds the sources and the
// build folder it was built in.
void DefaultEnvironment(const char* name, const char* value) {
    if (qgetenv(name).isEmpty()) qputenv(name, QByteArray(value));
}

}  // namespace

int main(int argc, char** argv) {
    DefaultEnvironment("QT_QPA_PLATFORM", "offscreen");
#ifdef MP_DEFAULT_SOURCE_DIR
    DefaultEnvironment("MP_SOURCE_DIR", MP_DEFAULT_SOURCE_DIR);
#endif
#ifdef MP_DEFAULT_BINARY_DIR
    DefaultEnvironment("MP_BINARY_DIR", MP_DEFAULT_BINARY_DIR);
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
