#pragma once

#include "platform/forms/application.h"
#include "platform/forms/open_dialog.h"
#include "platform/forms/system_beep.h"
#include "tests/support/pump.h"
#include "tests/support/scripted_audio.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hollisk::testing {

// The program's two windows on a scripted sound service, with the file
// dialog answered from a queue and every message box recorded.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio = std::make_shared<ScriptedAudioService>();
        forms::TMediaPlayer::SetAudioService(audio);
        forms::Application->SetMessageBoxHandler([this](const QString& caption, const QString& text) {
            boxes.push_back(caption.toStdString() + ": " + text.toStdString());
        });
        forms::SetSystemBeepHandler([this] { ++beeps; });
        forms::TOpenDialog::SetExecutor([this](forms::TOpenDialog& dialog) {
            shownWith.push_back(dialog.FileName.toStdString());
            if (answers.empty() || !answers.front()) {
                if (!answers.empty())
                    answers.pop_front();
                return false;
            }
            dialog.FileName = QString::fromStdString(*answers.front());
            answers.pop_front();
            return true;
        });
        ui::Form1 = new ui::TForm1;
        ui::AboutBox = new ui::TAboutBox;
        form = ui::Form1;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }

    void TearDown() override
    {
        delete ui::AboutBox;
        delete ui::Form1;
        ui::AboutBox = nullptr;
        ui::Form1 = nullptr;
        forms::TOpenDialog::SetExecutor({});
        forms::SetSystemBeepHandler({});
        forms::Application->SetMessageBoxHandler({});
        forms::TMediaPlayer::SetAudioService(nullptr);
        forms::Application->ResetEndFlag();
    }

    // Presses Load, answering the dialog with the path (nullopt cancels).
    void Load(std::optional<std::string> path)
    {
        answers.push_back(std::move(path));
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    }

    // A recording the scripted service knows, loaded.
    void LoadRecording(const std::string& path, std::int64_t lengthMs)
    {
        audio->AddRecording(path, lengthMs);
        Load(path);
    }

    void Play() { QTest::mouseClick(form->Button2, Qt::LeftButton); }

    // Types into a settings field as the user would, replacing its text.
    static void TypeInto(forms::TSpinEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // An error report as recorded: the caption is the application's title.
    static std::string Box(const std::string& text) { return forms::Application->Title().toStdString() + ": " + text; }

    std::vector<std::pair<std::int64_t, std::int64_t>> PlayedRanges() const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const auto& play : audio->log.plays)
            ranges.emplace_back(play.fromMs, play.toMs);
        return ranges;
    }

    std::shared_ptr<ScriptedAudioService> audio;
    ui::TForm1* form = nullptr;
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> shownWith;
    std::vector<std::string> boxes;
    int beeps = 0;
};

// The window with runs the test drives: a run that never ends fails the
// test instead of hanging the suite, and the test acts at chosen plays.
class RunTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        audio->OnModeQuery = [this](int query) {
            if (query == 200000) {
                ADD_FAILURE() << "the run did not end";
                Later([this] { form->CheckBox1->setChecked(true); });
            }
        };
    }

    // `action` runs once from the event queue when a run asks for its
    // `number`th play.
    void AtPlay(int number, std::function<void()> action)
    {
        actions_[number] = std::move(action);
        audio->OnPlay = [this](int play) {
            if (const auto found = actions_.find(play); found != actions_.end())
                Later(found->second);
        };
    }

    void ClickCancel() { QTest::mouseClick(form->CheckBox1, Qt::LeftButton, {}, QPoint(5, 8)); }

private:
    std::map<int, std::function<void()>> actions_;
};

} // namespace hollisk::testing
