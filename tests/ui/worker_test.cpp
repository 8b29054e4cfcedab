// The store's work runs off the window's thread: held in the middle of a save, the window still
// answers, shows that it is busy, takes no second action and, asked to close, waits for the save.
// A change is told once its file is in place; its lock is let go of after, which the next action
// and the window's end wait for.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include "lease/lock_file.h"
#include "store/record_store.h"
#include "support/faulty_file_system.h"
#include "support/store_calls.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using test_support::Call;
using ui_test::BoxAnswerer;
using ui_test::find;

// A file system that stops the first write of a new data file until released: a save held half-way;
// or, once told to, the closing of the lock file that starts letting go of it. It notes the order in
// which the data file is read and held calls go on.
class HeldSave {
public:
    HeldSave()
        : fs_([this](Call call, const std::string& path) -> std::optional<store::FsResult> {
              if (call == Call::read && path.ends_with("data.xlsx"))
                  note("read");
              if (hold_lock_release_ ? call == Call::close && path.ends_with(store::lock_file_name("data.xlsx"))
                                     : call == Call::write && test_support::is_new_data_file(path))
                  hold();
              return std::nullopt;
          })
    {
    }

    // From now on, the next letting go of the lock is held instead.
    void hold_lock_release()
    {
        std::lock_guard lock(mutex_);
        hold_lock_release_ = true;
        released_ = false;
    }
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    ~HeldSave() { release(); }

    store::FileSystem& fs() { return fs_; }
    bool holding() const { return holding_; }
    // Whether the held call came from a thread other than the window's.
    bool held_off_window_thread() const { return off_window_thread_; }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void hold()
    {
        off_window_thread_ = QThread::currentThread() != QApplication::instance()->thread();
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.wait(lock, [this] { return released_; });
        holding_ = false;
        events_.push_back("went on");
    }
    void note(const char* event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    test_support::FaultyFileSystem fs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool hold_lock_release_ = false;
    std::vector<std::string> events_;
    std::atomic<bool> holding_ = false;
    std::atomic<bool> off_window_thread_ = false;
};

class WorkerTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::ensure_data_file();
        window_ = std::make_unique<ui::MainWindow>(held_.fs());
        window_->root.show();
        find<QLineEdit>(window_->root, "name_entry")->setText(QStringLiteral("待たせる人"));
    }

    // Runs `check` from the window's event loop once the save is held, then lets the save go on.
    void while_held(const std::function<void()>& check)
    {
        auto* poll = new QTimer(&window_->root);
        QObject::connect(poll, &QTimer::timeout, &window_->root, [this, poll, check] {
            if (!held_.holding())
                return;
            poll->stop();
            check();
            held_.release();
        });
        poll->start(10);
    }

    QWidget& root() { return window_->root; }

    test_support::InTempDir dir_;
    HeldSave held_;
    std::unique_ptr<ui::MainWindow> window_;
};

TEST_F(WorkerTest, WindowAnswersAndShowsItIsBusyWhileASaveIsHeld)
{
    bool checked = false;
    while_held([&] {
        checked = true;
        EXPECT_TRUE(held_.held_off_window_thread());
        for (const char* name : {"register_button", "search_button", "update_button", "list_button", "clear_button"})
            EXPECT_FALSE(find<QPushButton>(root(), name)->isEnabled()) << name;
        // The form takes no typing, which the registration's end would clear away, and a second
        // action started by the keyboard is not run.
        auto* id = find<QLineEdit>(root(), "id_entry");
        QTest::keyClicks(id, QStringLiteral("101"));
        EXPECT_TRUE(id->text().isEmpty());
        id->setText(QStringLiteral("101"));
        QTest::keyClick(id, Qt::Key_Return);
        id->clear();
        // After a moment the window says it is busy.
        auto* status = find<QLabel>(root(), "status_label");
        EXPECT_TRUE(QTest::qWaitFor([status] { return status->isVisible(); }));
        EXPECT_EQ(status->text(), ui::BUSY_TEXT);
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    });
    BoxAnswerer answerer;
    find<QPushButton>(root(), "register_button")->click();
    EXPECT_TRUE(checked);
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::REGISTERED_TITLE);
    EXPECT_NE(ui_test::listed_data_file().find("待たせる人"), std::string::npos);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(find<QLabel>(root(), "status_label")->isVisible());
    for (const char* name : {"register_button", "search_button", "update_button", "list_button", "clear_button"})
        EXPECT_TRUE(find<QPushButton>(root(), name)->isEnabled()) << name;
    EXPECT_FALSE(find<QLineEdit>(root(), "id_entry")->isReadOnly());
}

TEST_F(WorkerTest, ClosingWhileASaveRunsWaitsForItAndSaysSo)
{
    while_held([&] {
        EXPECT_FALSE(root().close());
        EXPECT_TRUE(root().isVisible());
        auto* status = find<QLabel>(root(), "status_label");
        EXPECT_TRUE(status->isVisible());
        EXPECT_EQ(status->text(), ui::CLOSING_AFTER_SAVE_TEXT);
    });
    BoxAnswerer answerer;
    find<QPushButton>(root(), "register_button")->click();
    // Saved whole, told, then closed.
    EXPECT_NE(ui_test::listed_data_file().find("待たせる人"), std::string::npos);
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::REGISTERED_TITLE);
    EXPECT_FALSE(root().isVisible());
}

TEST_F(WorkerTest, TheResultIsToldBeforeTheLockIsLetGoOfWhichTheNextActionAndTheEndWaitFor)
{
    const std::string lock_file = store::lock_file_name("data.xlsx");
    held_.hold_lock_release();
    BoxAnswerer answerer;
    find<QPushButton>(root(), "register_button")->click();
    // Told while the lock is still being let go of, and the window free for the next action.
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::REGISTERED_TITLE);
    EXPECT_NE(ui_test::listed_data_file().find("待たせる人"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([this] { return held_.holding(); }));
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    EXPECT_TRUE(find<QPushButton>(root(), "search_button")->isEnabled());

    // A search waits until the lock is let go of before it reads the file.
    QTimer::singleShot(200, [this] { held_.release(); });
    const QString id = answerer.boxes()[0].text.mid(ui::REGISTERED_TEXT.size()).left(3);
    find<QLineEdit>(root(), "id_entry")->setText(id);
    find<QPushButton>(root(), "search_button")->click();
    EXPECT_EQ(find<QLineEdit>(root(), "name_entry")->text(), QStringLiteral("待たせる人"));
    EXPECT_FALSE(std::filesystem::exists(lock_file));
    std::vector<std::string> events = held_.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "went on");
    EXPECT_EQ(events.back(), "read");

    // The window's end waits for the lock to be let go of.
    held_.hold_lock_release();
    find<QLineEdit>(root(), "name_entry")->setText(QStringLiteral("変えた人"));
    find<QPushButton>(root(), "update_button")->click();
    EXPECT_NE(ui_test::listed_data_file().find("変えた人"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([this] { return held_.holding(); }));
    QTimer::singleShot(200, [this] { held_.release(); });
    window_.reset();
    EXPECT_FALSE(std::filesystem::exists(lock_file));
}

}  // namespace
