#include <gtest/gtest.h>

#include <QApplication>

#include "ui/CutTextTips.h"
#include "ui/ReturnRule.h"

// Qt's PDF view leaks its scroll gesture and its page renderer's thread, and poppler leaves
// fontconfig's configuration to the end of the process. These match only with full stacks, which
// the programs that show PDFs ask for (varnolt_full_leak_stacks). Qt's PDF document also keeps
// its loader's state of a file it could not read (a thumbnail of a malformed PDF).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QScroller::grabGesture\n"
           "leak:QPdfPageRenderer::setRenderMode\n"
           "leak:QThread::exec\n"
           "leak:libfontconfig.so\n"
           "leak:QPdfDocumentPrivate::initiateAsyncLoadWithTotalSizeKnown\n"
           "leak:QPdfDocumentPrivate::tryLoadDocument\n";
}

// The widgets need an application object; the tests never show a real window. Keys and cut
// cells' tooltips follow the app's rules.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    varnolt::installReturnRule(application);
    varnolt::installCutTextTips(application);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
