/*
 * Checks the shared library wrapper against a real library and against loads it must turn down.
 * The good path comes from the dynamic loader, which is asked which file holds cos, so no install
 * location is assumed. One test follows a single handle through load, lookup, move and release;
 * the other runs a table of failures.
 */
#include "platform/library.h"

#include "common/temp_dir.h"

#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The math library this test is linked with, found through one of its functions.
QString MathLibraryPath() {
    Dl_info info{};
    // The typed pointer picks the double version, since cos may be overloaded.
    double (*f)(double) = &::cos;
    if (!::dladdr(reinterpret_cast<void*>(f), &info) || !info.dli_fname) return QString();
    return QString::fromLocal8Bit(info.dli_fname);
}

TEST(Library, LoadsByPathAndLooksUpLiteralNames) {
    const QString path = MathLibraryPath();
    ASSERT_TRUE(path.startsWith(QLatin1Char('/'))) << path.toStdString();
    plat::Library lib;
    ASSERT_TRUE(lib.Load(path)) << lib.LastErrorText().toStdString();
    auto cosine = lib.Function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
    EXPECT_EQ(lib.LastError(), plat::Library::kErrorProcNotFound);

    plat::Library moved(std::move(lib));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Free();
    EXPECT_FALSE(moved.IsLoaded());
    EXPECT_EQ(moved.Symbol("cos"), nullptr);
}

TEST(Library, Failures) {
    testutil::TempDir dir;
    // Written as Sieve.dll but loaded as sieve.DLL: a bad format error instead of a missing module
    // shows the lookup ignored case.
    dir.Write("Sieve.dll", QByteArray("not a library"));
    const struct {
        QString path;
        int error;
    } cases[] = {
        {QStringLiteral("libm.so.6"), plat::Library::kErrorInvalidName},
        {dir.File("missing.dll"), plat::Library::kErrorModNotFound},
        {dir.Path() + QStringLiteral("sieve.DLL"), plat::Library::kErrorBadExeFormat},
    };
    for (const auto& c : cases) {
        plat::Library lib;
        EXPECT_FALSE(lib.Load(c.path)) << c.path.toStdString();
        EXPECT_EQ(lib.LastError(), c.error) << c.path.toStdString();
        EXPECT_FALSE(lib.IsLoaded());
    }
}

}  // namespace
