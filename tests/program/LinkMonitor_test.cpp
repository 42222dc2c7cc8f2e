#include "LinkMonitor.h"
#include "QtApplicationTest.h"

#include "MainThread.h"
#include "MemorySerialDevice.h"
#include "ProgramFrames.h"
#include "ReplyFrames.h"
#include "ShippedLanguages.h"
#include "TempFolder.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;

namespace {

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        line->setCTS(true);
        line->setDSR(true);
    }
    void Receive(const std::string& word)
    {
        line->receive(ControllerReply(word));
        session.Tick();
    }
    QString Text(const char* name) const
    {
        if (auto* label = monitor.findChild<QLabel*>(name))
            return label->text();
        return monitor.findChild<QPlainTextEdit*>(name)->toPlainText();
    }
    QPushButton* Button(const char* name) const { return monitor.findChild<QPushButton*>(name); }
    QString Bits() const
    {
        QString bits;
        for (int bit = 31; bit >= 0; --bit)
            bits += Text(QString("Bit%1").arg(bit).toLatin1().constData());
        return bits;
    }
    QString MarkedBits() const
    {
        QString marked;
        for (int bit = 31; bit >= 0; --bit)
            marked += monitor.findChild<QLabel*>(QString("Bit%1").arg(bit))->property("marked").toBool() ? "^" : ".";
        return marked;
    }

    std::shared_ptr<MemoryLine> line = MemoryLine::Create();
    LinkSession session{line->opener(), QtMainThreadPost()};
    LinkMonitor monitor{session};
};

TEST_F(Monitor, ShowsTheWordItsBitsTheStateCountersTrafficAndHistory)
{
    EXPECT_EQ(Text("StateValue"), "Port closed");
    EXPECT_EQ(Text("StatusWordValue"), "--------");
    monitor.show();
    session.Open();
    session.SendRequestProgram(LinkRequestText());
    Receive("1234:;<=");
    monitor.Refresh();

    EXPECT_EQ(Text("StateValue"), "Polling");
    EXPECT_EQ(Text("StatusWordValue"), "1234ABCD");
    EXPECT_EQ(Bits(), "00010010001101001010101111001101");
    EXPECT_EQ(MarkedBits(), "...^..^...^^.^..^.^.^.^^^^..^^.^") << "changed from nothing: the ones";
    EXPECT_EQ(Text("FramesOutValue"), "2");
    EXPECT_EQ(Text("RepliesValue"), "1");
    EXPECT_EQ(Text("BytesInValue"), "37");
    EXPECT_EQ(Text("BytesOutValue"), "39");
    EXPECT_THAT(Text("SinceReplyValue").toStdString(), HasSubstr(" s"));
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("OUT  <DC2>%<CR>O9000<CR>N0<CR>v1<CR>D10831<CR>%<DC4>\n"));
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("IN   <DC2>%<CR>O9000<CR>H00000001<CR>N001d1234:;<=<CR>d<CR>%<DC4>"));
    EXPECT_EQ(Text("HistoryLog").count('\n'), 0) << "one row";

    // The same word again: no row; one bit changed: one row, and that bit marked.
    Receive("1234:;<=");
    Receive("1234:;<>");
    monitor.Refresh();
    EXPECT_EQ(Text("StatusWordValue"), "1234ABCE");
    EXPECT_THAT(Text("HistoryLog").toStdString(), HasSubstr("  1234ABCE  00000003"));
    EXPECT_EQ(Text("HistoryLog").count('\n'), 1) << "two rows";
    EXPECT_EQ(MarkedBits(), "...^..^...^^.^..^.^.^.^^^^..^^^^") << "bit 1 joins the marked ones";

    QTest::mouseClick(Button("HexButton"), Qt::LeftButton);
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("OUT  14 12 25 0D 4F 39 30 30 30 0D 4E 31 0D 25 14\n"));
    QTest::mouseClick(Button("ClearButton"), Qt::LeftButton);
    EXPECT_EQ(Text("TrafficLog"), "");
}

TEST_F(Monitor, PausedTheLogHoldsStillAndCatchesUpAfter)
{
    monitor.show();
    session.Open();
    QTest::mouseClick(Button("PauseButton"), Qt::LeftButton);
    const QString before = Text("TrafficLog");
    Receive("00000001");
    monitor.Refresh();
    EXPECT_EQ(Text("TrafficLog"), before);
    EXPECT_EQ(Text("StatusWordValue"), "00000001") << "the rest goes on";
    QTest::mouseClick(Button("PauseButton"), Qt::LeftButton);
    EXPECT_THAT(Text("TrafficLog").toStdString(), HasSubstr("N001d00000001"));
}

TEST_F(Monitor, ClosedItObservesNothing)
{
    monitor.show();
    session.Open();
    monitor.close();
    Receive("00000001");
    monitor.Refresh();
    EXPECT_EQ(Text("RepliesValue"), "0");
    EXPECT_EQ(Text("StatusWordValue"), "--------");
}

TEST_F(Monitor, SavesTheLogAndTheHistoryAndAppendsChangesToAFile)
{
    TempFolder folder;
    monitor.show();
    session.Open();
    monitor.AppendHistory(folder.file("appended.csv"));
    EXPECT_TRUE(Button("AppendButton")->isChecked());
    Receive("00000001");
    monitor.SaveLog(folder.file("traffic.txt"));
    monitor.ExportHistory(folder.file("history.csv"));

    EXPECT_EQ(folder.readFile("traffic.txt"), monitor.Recorder().LogFileText(false));
    EXPECT_EQ(folder.readFile("history.csv"), monitor.Recorder().HistoryCsv());
    EXPECT_EQ(folder.readFile("appended.csv"), monitor.Recorder().HistoryCsv());
    EXPECT_THROW(monitor.SaveLog(folder.file("missing/traffic.txt")), std::runtime_error);

    // A file that cannot be written: one message, the history goes on.
    monitor.AppendHistory("/dev/full");
    Receive("00000002");
    monitor.Refresh();
    EXPECT_FALSE(Button("AppendButton")->isChecked());
    EXPECT_THAT(Text("HistoryFileMessage").toStdString(), HasSubstr("cannot write /dev/full"));
    EXPECT_EQ(Text("StatusWordValue"), "00000002");
}

TEST_F(Monitor, CaptionsComeFromTheLanguageFileWithEnglishForMissingKeys)
{
    TempFolder folder;
    folder.writeFile("Language/Chinese.Ini", "[Monitor]\nForm_Caption=连接监视器\nPause=暂停\n");
    monitor.ApplyLanguage(folder.withSeparator(), 0);
    EXPECT_EQ(monitor.windowTitle(), QString::fromUtf8("连接监视器"));
    EXPECT_EQ(Button("PauseButton")->text(), QString::fromUtf8("暂停"));
    EXPECT_EQ(Button("ClearButton")->text(), "Clear");
    EXPECT_EQ(Text("StateValue"), "Port closed");

    monitor.ApplyLanguage(SOURCE_DATA_FOLDER "/", 2);
    EXPECT_EQ(monitor.windowTitle(), QString::fromUtf8("連線監視器"));
    EXPECT_EQ(MonitorMenuCaption(SOURCE_DATA_FOLDER "/", 1), "Link Monitor");
    EXPECT_EQ(MonitorMenuCaption(folder.withSeparator(), 0), "Link Monitor");
}

TEST(MonitorTexts, ShippedInAllThreeLanguages)
{
    TempFolder folder;
    CopyShippedLanguageFiles(folder);
    ExpectTranslatedInEveryLanguage(folder, MonitorTexts::Section, MonitorTexts::Captions);
    ExpectTranslatedInEveryLanguage(folder, LanguageKeys::TimeSection, std::array{MonitorTexts::Menu});
}

}  // namespace
