#include <gtest/gtest.h>

#include <QApplication>

// Qt's PDF view leaks its scroll gesture and its page renderer's thread, and poppler leaves
// fontconfig's configuration to the end of the process; full stacks are needed to tell those apart
// from our own allocations.
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0:print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QScroller::grabGesture\n"
           "leak:QPdfPageRenderer::setRenderMode\n"
           "leak:QThread::exec\n"
           "leak:libfontconfig.so\n";
}

// The widgets need an application object; the tests never show a real window.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
