/*
 * Tests the login window and the user window against a UseData.mdb in a temporary directory,
 * seeded with a hashed password, a plain one, a name held by two rows and a level outside the
 * named range. The login window (TEntryFrm) is built over the user window (TUserTabFrm), checks
 * its fields in a fixed order, sets the runtime's user level and tells a LoginStateView. The user
 * window adds and deletes users, changes passwords and switches password management. The
 * ScriptedNotifier fixture records every message box and answers questions, so most cases read
 * their outcome from its shown list. The password helpers are tested on their own, and one test
 * holds the file locked from outside to check that writes wait in SqlWriteQueue and land in order
 * once the lock ends.
 */
#include "platform/media/sql_database.h"
#include "runtime/engine/login_state.h"
#include "runtime/engine/runtime_context.h"
#include "runtime/engine/use_data.h"
#include "runtime/services/entry_form.h"
#include "runtime/services/user_password.h"
#include "runtime/services/user_tab_form.h"
#include "tests/fixtures/held_locks.h"
#include "tests/fixtures/scripted_keyboard.h"
#include "tests/fixtures/scripted_notifier.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarvo;
using fixtures::ScriptedNotifier;
using platform::BoxIcon;

namespace {

// Records each login-state notification as "in" or "out" in call order, so a test can tell whether
// a login or logout reached the view, and how often.
struct RecordingView : LoginStateView {
    void ShowLoggedIn() override { calls << "in"; }
    void ShowLoggedOut() override { calls << "out"; }
    QStringList calls;
};

// A UseData.mdb with the kinds of rows the windows meet: a hashed password, an older plain one, a name stored
// twice and a level written by another tool.
class UsersTest : public ::testing::Test {
protected:
    // The seeded rows are what the cases below count on: six rows in all, two of them named "dup",
    // levels 3, 1, 2, 2, 7 and 5 in insertion order.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Turned on here because LogOut lowers the level only while it is on, and the logout test
        // starts from this state.
        runtime.state.PasswordManagement = true;
        // "op" gets a salted hash through HashPassword and is dereferenced unchecked, so the
        // seeding assumes hashing succeeds; "old" keeps its password as plain text to exercise the
        // older kind of entry.
        ASSERT_TRUE(db.insertUser("op", *users::HashPassword("1234"), 3));
        ASSERT_TRUE(db.insertUser("old", "abc", 1));
        ASSERT_TRUE(db.insertUser("dup", "d", 2));
        // The window never adds a name that is there; another tool did.
        EXPECT_FALSE(db.insertUser("dup", "d", 2));
        // A separate connection inserts the second "dup" row with bound parameters, bypassing
        // insertUser's name check, so the table holds two rows under one name as another program
        // could leave it.
        platform::SqlConnection tool(db.path());
        ASSERT_TRUE(tool.exec(QStringLiteral("INSERT INTO UserT (\"用户名\", \"密码\", \"级别\") VALUES (?, ?, ?)"),
                              {QStringLiteral("dup"), QStringLiteral("d"), 2}));
        // Level 7 lies outside 0..5 and must log in at the lowest level; "boss" at 5 sits above
        // op's 3, which the delete test relies on.
        ASSERT_TRUE(db.insertUser("seven", "7", 7));
        ASSERT_TRUE(db.insertUser("boss", "boss", 5));
    }
    // Takes the password column of the first row with that name; it dereferences the lookup and
    // calls front() unchecked, so it is used only for names known to exist.
    QString stored(const QString& name) const { return db.usersNamed(name)->front().password; }

    // Logs in through the login window as the operator would.
    void logIn(const QString& name, const QString& password)
    {
        // Showing comes first because show refills the name list and empties both boxes; the OK
        // handler is then called directly instead of clicking.
        login.show();
        login.UserName->setEditText(name);
        login.Edit_password->setText(password);
        login.BitBtn1Click();
    }

    // Gives the text of the latest box, or an empty string when none has been shown.
    QString lastText() const { return notifier.shown.isEmpty() ? QString() : notifier.shown.back().text; }

    // Declaration order is initialisation order: db takes its path from dir, users needs runtime
    // and db, login needs users and view.
    QTemporaryDir dir;
    UseDataDb db{dir.path() + "/RunDat/UseData.mdb"};
    ScriptedNotifier notifier;
    RecordingView view;
    RuntimeContext runtime;
    TUserTabFrm users{runtime, db};
    TEntryFrm login{runtime, users, &view};
};

} // namespace

// Two hashes of the same password differ, so each carries its own salt; a hash is never accepted
// as the password for itself, so typing the stored value never matches.
TEST(UserPassword, HashesAreSaltedAndPlainEntriesCompareExactly)
{
    const auto a = users::HashPassword("1234");
    const auto b = users::HashPassword("1234");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->startsWith("$y$"));
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(users::IsPasswordHash(*a));
    EXPECT_TRUE(users::PasswordMatches(*a, "1234"));
    EXPECT_FALSE(users::PasswordMatches(*a, "12345"));
    EXPECT_FALSE(users::PasswordMatches(*a, *a));

    // Older entries hold the password itself: exact and case-sensitive, including one that looks like a prefix.
    for (const QString& plain : {QStringLiteral("abc"), QStringLiteral("$y$abc"), QStringLiteral("口令")}) {
        // A value that begins like a hash but is not one stays a plain entry and is compared as
        // text.
        EXPECT_FALSE(users::IsPasswordHash(plain)) << plain.toStdString();
        EXPECT_TRUE(users::PasswordMatches(plain, plain));
        // Appending "x" keeps the candidate different even where toUpper changes nothing, as for
        // the Chinese entry.
        EXPECT_FALSE(users::PasswordMatches(plain, plain.toUpper() + "x"));
        // One character short never matches, so there is no prefix matching: "abc" against "ab".
        EXPECT_FALSE(users::PasswordMatches(plain, plain.left(plain.size() - 1)));
    }
    // An empty candidate never matches a non-empty plain entry.
    EXPECT_FALSE(users::PasswordMatches("abc", ""));
}

TEST(UserPassword, TrimStripsOnlyBlanksAndControlCharacters)
{
    // Blanks and control characters go at both ends while the inner space stays: " \t a b \r\n"
    // becomes "a b".
    EXPECT_EQ(users::TrimBlanks(" \t a b \r\n"), "a b");
    // The ideographic space U+3000 counts neither as blank nor as control character and survives
    // at both ends.
    EXPECT_EQ(users::TrimBlanks(QString::fromUtf8("\u3000a\u3000")), QString::fromUtf8("\u3000a\u3000"));
    EXPECT_EQ(users::TrimBlanks("   "), "");
}

// Each case starts logged out and with an empty notifier and view, so what it records is its own.
// The refusals come in this order: empty name, empty password, unknown name, wrong password. A
// name is looked up exactly as typed, while the password is trimmed first.
TEST_F(UsersTest, LoginChecksInOrder)
{
    struct Case {
        const char* name;
        const char* password;
        // A null refusal marks a case that must log in, at the given level.
        const char* refusal; // nullptr: logs in
        int level;
    };
    const Case cases[] = {
        {"", "1234", "用户名不能为空!", -1},
        {"op", "", "用户密码不能为空!", -1},
        {"nobody", "x", "错误的用户名!", -1},
        {" op", "1234", "错误的用户名!", -1},          // the name is checked as typed
        {"dup", "d", "错误的用户名!", -1},             // a name in two rows is unusable
        {"x' OR '1'='1", "x", "错误的用户名!", -1},   // a value, never SQL
        {"OP", "1234", "错误的用户名!", -1},           // names compare exactly
        {"op", "wrong", "密码错误!", -1},
        {"old", "ABC", "密码错误!", -1},
        {"op", " 1234 ", nullptr, 3},                  // the password is trimmed
        {"old", "abc", nullptr, 1},                    // an older plain entry still logs in
        {"seven", "7", nullptr, 0},                    // a level outside 0..5 logs in at the lowest
    };
    // UserLevel -1 and an empty current user undo any earlier successful case before the next one
    // runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        runtime.state.UserLevel = -1;
        users.SetCurrentUser("", 0);
        notifier.shown.clear();
        view.calls.clear();
        logIn(QString::fromUtf8(c.name), QString::fromUtf8(c.password));
        if (c.refusal) {
            // A refusal is one warning box; the level stays -1, the view hears nothing and the
            // login window stays open.
            ASSERT_EQ(notifier.shown.size(), 1);
            EXPECT_EQ(notifier.shown[0].text, QString::fromUtf8(c.refusal));
            EXPECT_EQ(notifier.shown[0].caption, "警告");
            EXPECT_EQ(notifier.shown[0].icon, BoxIcon::Warning);
            EXPECT_EQ(runtime.state.UserLevel, -1);
            EXPECT_TRUE(view.calls.isEmpty());
            EXPECT_TRUE(login.isVisible());
        } else {
            EXPECT_TRUE(notifier.shown.isEmpty());
            EXPECT_EQ(runtime.state.UserLevel, c.level);
            EXPECT_EQ(users.CurrentUserName(), QString::fromUtf8(c.name));
            EXPECT_EQ(users.CurrentUserLevel(), c.level);
            // The index is the expected level, so "seven" reads entry 0 of UserLevelNames.
            EXPECT_EQ(users.En_type->text(), UserLevelNames()[c.level]);
            EXPECT_EQ(view.calls, QStringList{"in"});
            EXPECT_FALSE(login.isVisible());
        }
    }
}

TEST_F(UsersTest, ShowFillsNamesAndEnterInPasswordLogsIn)
{
    login.show();
    // Six entries, one for each row, so both "dup" rows are listed; the first is "op" because rows
    // come in insertion order.
    ASSERT_EQ(login.UserName->count(), 6);
    EXPECT_EQ(login.UserName->itemText(0), "op");
    EXPECT_TRUE(login.UserName->currentText().isEmpty());
    login.UserName->setEditText("boss");
    login.Edit_password->setText("boss");
    // Return in the password box logs in as the OK button does; "boss" gets level 5.
    QTest::keyClick(login.Edit_password, Qt::Key_Return);
    EXPECT_EQ(runtime.state.UserLevel, 5);

    // A second show starts from empty boxes.
    login.show();
    EXPECT_TRUE(login.Edit_password->text().isEmpty());
    // Still six after a second show, so the list is refilled rather than appended to, which would
    // give twelve.
    EXPECT_EQ(login.UserName->count(), 6);
}

// LogOut always tells the view, but lowers the level only while password management is on.
TEST_F(UsersTest, LogoutLowersTheLevelOnlyWhilePasswordManagementIsOn)
{
    logIn("op", "1234");
    ASSERT_EQ(runtime.state.UserLevel, 3);
    runtime.state.PasswordManagement = false;
    LogOut(runtime.state, &view);
    EXPECT_EQ(runtime.state.UserLevel, 3);
    runtime.state.PasswordManagement = true;
    LogOut(runtime.state, &view);
    EXPECT_EQ(runtime.state.UserLevel, -1);
    // One "in" from the login, then one "out" for each LogOut, including the one that kept level
    // 3.
    EXPECT_EQ(view.calls, QStringList({"in", "out", "out"}));
    // The last user stays named in the user window.
    EXPECT_EQ(users.CurrentUserName(), "op");
    EXPECT_EQ(users.CurrentUserLevel(), 3);
}

// The checks run in this order: empty name, empty password, empty confirmation, level above one's
// own, unequal passwords, existing name. Level 4 with unequal passwords is refused for the level,
// so the level comes before the comparison. Names and passwords are trimmed, so " op " is taken as
// "op", and " p" and "p " are equal.
TEST_F(UsersTest, AddUserChecksInOrder)
{
    // The current user's level 3 is the highest a new user may get.
    users.SetCurrentUser("op", 3);
    struct Case {
        const char* name;
        const char* password;
        const char* confirmation;
        int level;
        const char* message;
    };
    const Case cases[] = {
        {"", "p", "p", 0, "用户名不能为空!"},
        {"n", "", "p", 0, "用户密码不能为空!"},
        {"n", "p", "", 0, "确认密码不能为空!"},
        {"n", "p", "q", 4, "不能新增级别大于自己的用户!"},
        {"n", "p", "q", 3, "两次密码不同!"},
        {"op", "p", "p", 0, "该用户名已存在,请重新输入!"},
        {" op ", "p", "p", 0, "该用户名已存在,请重新输入!"},
        {" neu ", " p", "p ", 3, "添加成功!"},
    };
    users.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        notifier.shown.clear();
        users.Edit_N_username->setText(QString::fromUtf8(c.name));
        users.Edit_N_userpassword->setText(c.password);
        users.Edit_N_userpassword_A->setText(c.confirmation);
        // The combo's index is the level stored for the new user.
        users.CBox_N_type->setCurrentIndex(c.level);
        users.BitBtn1Click();
        ASSERT_EQ(notifier.shown.size(), 1);
        EXPECT_EQ(notifier.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(notifier.shown[0].icon, BoxIcon::Warning);
    }
    // After the loop shown[0] is the success box of the last case, so its caption is checked
    // there.
    EXPECT_EQ(notifier.shown[0].caption, "提示");
    const auto rows = db.usersNamed("neu");
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().level, 3);
    // The new user is stored with a hash, never as plain text.
    EXPECT_TRUE(users::IsPasswordHash(rows->front().password));
    logIn("neu", "p");
    EXPECT_EQ(runtime.state.UserLevel, 3);
}

// With no users in the table the first user may take level 5 although no one is logged in; once a
// row exists the ceiling applies again, so the same level is refused for "second".
TEST(UsersFirstStart, AnEmptyDatabaseTakesItsFirstUserAtAnyLevel)
{
    QTemporaryDir dir;
    ScriptedNotifier notifier;
    UseDataDb db(dir.path() + "/UseData.mdb");
    RuntimeContext runtime;
    TUserTabFrm users(runtime, db);
    auto add = [&](const char* name) {
        users.Edit_N_username->setText(name);
        users.Edit_N_userpassword->setText("pw");
        users.Edit_N_userpassword_A->setText("pw");
        users.CBox_N_type->setCurrentIndex(5);
        users.BitBtn1Click();
        // The text of the latest box; every add here shows one.
        return notifier.shown.back().text;
    };
    EXPECT_EQ(add("admin"), "添加成功!");
    EXPECT_EQ(add("second"), "不能新增级别大于自己的用户!");
    EXPECT_EQ(db.usersNamed("admin")->front().level, 5);
}

// Checks run in this order: empty old, empty new, empty confirmation, unequal new passwords, wrong
// old password. Every field is trimmed, so " abc" matches and "xyz " equals " xyz".
TEST_F(UsersTest, PasswordChangeRehashesOlderEntriesAndNeedsTheOldPassword)
{
    logIn("old", "abc");
    ASSERT_EQ(runtime.state.UserLevel, 1);
    users.show();
    auto change = [&](const char* oldPw, const char* newPw, const char* confirmation) {
        notifier.shown.clear();
        users.Edit_M_userpassword_Old->setText(oldPw);
        users.Edit_M_userpassword_New->setText(newPw);
        users.Edit_M_userpassword_New_A->setText(confirmation);
        users.BitBtn2Click();
        // The single box of one attempt, or an empty ShownBox when the count differs, so a wrong
        // count fails on the text comparison.
        return notifier.shown.size() == 1 ? notifier.shown[0] : fixtures::ShownBox{};
    };
    EXPECT_EQ(change("", "n", "n").text, "旧密码不能为空!");
    EXPECT_EQ(change("abc", "", "n").text, "新密码不能为空!");
    EXPECT_EQ(change("abc", "n", "").text, "确认新密码不能为空!");
    EXPECT_EQ(change("abc", "n", "m").text, "两次密码不同!");
    EXPECT_EQ(change("abd", "n", "n").text, "用户名或密码错误,请重新输入!");
    // None of the refused attempts touched the stored password.
    EXPECT_TRUE(users::PasswordMatches(stored("old"), "abc"));

    const auto done = change(" abc", "xyz ", " xyz");
    EXPECT_EQ(done.text, "密码修改成功");
    EXPECT_EQ(done.caption, "提示");
    EXPECT_EQ(done.icon, BoxIcon::Information);
    EXPECT_TRUE(users::IsPasswordHash(stored("old")));
    EXPECT_TRUE(users::PasswordMatches(stored("old"), "xyz"));

    // The old password now fails with the login window's wrong-password refusal.
    logIn("old", "abc");
    EXPECT_EQ(lastText(), "密码错误!");
    notifier.shown.clear();
    logIn("old", "xyz");
    EXPECT_TRUE(notifier.shown.isEmpty());
}

// A failed login leaves the plain entry untouched; the first successful one, with a trimmed " abc
// ", replaces it by a hash of "abc".
TEST_F(UsersTest, APlainPasswordIsStoredHashedFromItsFirstSuccessfulLogin)
{
    logIn("old", "ABC");
    EXPECT_EQ(stored("old"), "abc") << "a failed login changes nothing";
    logIn("old", " abc ");
    ASSERT_EQ(runtime.state.UserLevel, 1);
    EXPECT_TRUE(users::IsPasswordHash(stored("old")));
    EXPECT_TRUE(users::PasswordMatches(stored("old"), "abc"));

    const QString hash = stored("old");
    // Logging out by hand so the second login runs the full check again.
    users.SetCurrentUser("", 0);
    runtime.state.UserLevel = -1;
    logIn("old", "abc");
    EXPECT_EQ(runtime.state.UserLevel, 1);
    // Later logins keep the stored hash; it is not salted afresh.
    EXPECT_EQ(stored("old"), hash) << "a stored hash is kept as it is";
}

TEST_F(UsersTest, PasswordChangeSucceedsOnlyWhenExactlyOneRowChanged)
{
    // The old password not matching, a name that is gone, or a row changed by someone else in between: no row
    // changes, and that is a failure rather than a success.
    EXPECT_FALSE(users.EditUserPassword("op", "wrong", "n"));
    // An unknown name changes no row, so the change fails.
    EXPECT_FALSE(users.EditUserPassword("gone", "x", "n"));
    // replaceUserPassword changes a row only while it still holds the given stored value; here it
    // holds "abc", so no row changes and 0 comes back.
    EXPECT_EQ(db.replaceUserPassword(db.usersNamed("old")->front().id, "not-the-stored-value", "n"), 0);
    EXPECT_EQ(stored("old"), "abc");
    // The right old password changes exactly one row: true.
    EXPECT_TRUE(users.EditUserPassword("op", "1234", "n"));

    // With nobody named as the current user the change is refused first.
    users.SetCurrentUser("", 0);
    // With no current user the window refuses for the empty name before it looks at the filled
    // fields.
    users.show();
    users.Edit_M_userpassword_Old->setText("a");
    users.Edit_M_userpassword_New->setText("b");
    users.Edit_M_userpassword_New_A->setText("b");
    users.BitBtn2Click();
    EXPECT_EQ(lastText(), "用户名不能为空!");
}

// Another program in the middle of a write to UseData.mdb (another runtime, a backup): a user added twice and a
// password changed meanwhile are taken at once, without the window standing still for the driver's wait, and
// reach the file in order once that write ends: one row for the name, the new password in force.
TEST_F(UsersTest, ChangesMadeWhileAnotherProgramWritesReachTheFileOnceItEnds)
{
    // A logged-in user at level 3 may add the level-2 user below.
    logIn("op", "1234");
    ASSERT_EQ(runtime.state.UserLevel, 3);
    users.show();
    // The holder keeps another program's write lock on UseData.mdb until Release.
    fixtures::DatabaseLockHolder other(db.path());
    ASSERT_TRUE(other.Held());
    QElapsedTimer clock;
    clock.start();
    // Both adds of "neu" report success while the file is locked, because the first insert is
    // still queued when the second is checked; the queue leaves a single row once it drains.
    for (int twice = 0; twice < 2; ++twice) {
        notifier.shown.clear();
        users.Edit_N_username->setText(QStringLiteral("neu"));
        users.Edit_N_userpassword->setText(QStringLiteral("p"));
        users.Edit_N_userpassword_A->setText(QStringLiteral("p"));
        users.CBox_N_type->setCurrentIndex(2);
        users.BitBtn1Click();
        EXPECT_EQ(lastText(), "添加成功!");
    }
    users.Edit_M_userpassword_Old->setText(QStringLiteral("1234"));
    users.Edit_M_userpassword_New->setText(QStringLiteral("5678"));
    users.Edit_M_userpassword_New_A->setText(QStringLiteral("5678"));
    users.BitBtn2Click();
    EXPECT_EQ(lastText(), "密码修改成功");
    // Each statement waiting the driver's 5 s would take over half a minute.
    EXPECT_LT(clock.elapsed(), 10000);
    // Two inserts and one password update wait in the queue for this file: 3.
    EXPECT_EQ(platform::SqlWriteQueue::Kept(db.path()), 3);
    // Reads still see the file as it was before the queued statements.
    EXPECT_TRUE(db.usersNamed("neu")->empty());

    other.Release();
    // qWaitFor keeps processing events while it polls, until the queue for the file is empty or 10
    // s pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform::SqlWriteQueue::Kept(db.path()) == 0; }, 10000));
    EXPECT_EQ(db.usersNamed("neu")->size(), 1u);
    // Logged out by hand so that "neu" must pass the full check.
    users.SetCurrentUser("", 0);
    runtime.state.UserLevel = -1;
    logIn("neu", "p");
    EXPECT_EQ(runtime.state.UserLevel, 2);
    // The queued password update is in force, so "op" logs in with the new password.
    logIn("op", "5678");
    EXPECT_EQ(runtime.state.UserLevel, 3);
}

// The level check runs before every other one: "old" at level 1 is refused even with an empty
// name, while "op" at 3 goes on to the name checks.
TEST_F(UsersTest, DeleteChecksInOrder)
{
    auto del = [&](const char* name) {
        notifier.shown.clear();
        users.Edit_D_username->setText(QString::fromUtf8(name));
        users.BitBtn3Click();
        // The text of the latest box, or an empty string when none was shown.
        return notifier.shown.isEmpty() ? QString() : notifier.shown.back().text;
    };
    users.SetCurrentUser("old", 1);
    EXPECT_EQ(del(""), "您不是超级用户,不能使用删除功能!");   // before any other check
    users.SetCurrentUser("op", 3);
    EXPECT_EQ(del(""), "用户名不能为空!");
    EXPECT_EQ(del("op"), "不能删除自己!");
    // The name is trimmed before the self check.
    EXPECT_EQ(del(" op"), "不能删除自己!");
    EXPECT_EQ(del("nobody"), "没有这个用户名!");
    // A name held by two rows counts as not found, as it does at login.
    EXPECT_EQ(del("dup"), "没有这个用户名!");

    notifier.answerNext(false);
    // The confirmation is the last box and carries no icon; answered No, the row stays.
    EXPECT_EQ(del("boss"), "删除的用户不能被回复，是否删除 ？");
    EXPECT_EQ(notifier.shown.back().icon, BoxIcon::None);
    EXPECT_EQ(db.usersNamed("boss")->size(), 1u);

    notifier.answerNext(true);
    // Answered Yes, the success box follows the question; " boss " is trimmed, and a level above
    // the deleter's own may be removed.
    EXPECT_EQ(del(" boss "), "删除成功");   // a higher level may be deleted too
    EXPECT_EQ(notifier.shown.back().icon, BoxIcon::Information);
    EXPECT_TRUE(db.usersNamed("boss")->empty());
}

TEST_F(UsersTest, SwitchingPasswordManagementNeedsTheDeletionLevel)
{
    runtime.state.PasswordManagement = false;
    // Puts the combo at index 0 to match the state before the user changes it.
    users.ShowPasswordManagement(false);
    users.SetCurrentUser("old", 1);
    users.PassManage->setCurrentIndex(1);
    // Level 1 is refused, the combo goes back to 0, and neither the runtime state nor the stored
    // value changes.
    EXPECT_EQ(lastText(), "操作权限不够,不能操作 ！");
    EXPECT_EQ(users.PassManage->currentIndex(), 0);
    EXPECT_FALSE(runtime.state.PasswordManagement);
    EXPECT_EQ(db.passwordManagement(), 0);

    // Level 2 may switch; each change sets the runtime flag and the value stored in the database.
    users.SetCurrentUser("dup", 2);
    users.PassManage->setCurrentIndex(1);
    EXPECT_TRUE(runtime.state.PasswordManagement);
    EXPECT_EQ(db.passwordManagement(), 1);
    users.PassManage->setCurrentIndex(0);
    EXPECT_FALSE(runtime.state.PasswordManagement);
    EXPECT_EQ(db.passwordManagement(), 0);
}

TEST_F(UsersTest, UnreadableDatabaseShowsTheErrorAndChangesNothing)
{
    QTemporaryDir other;
    // A plain file named "file" makes ".../file/UseData.mdb" a path beneath a file, so the
    // database can be neither opened nor created.
    QFile blocker(other.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TUserTabFrm broken(runtime, UseDataDb(other.path() + "/file/UseData.mdb"));
    TEntryFrm brokenLogin(runtime, broken, &view);
    brokenLogin.show();
    // Showing the login window reads the user names and reports the failure in one box.
    EXPECT_EQ(notifier.shown.size(), 1);
    brokenLogin.UserName->setEditText("op");
    brokenLogin.Edit_password->setText("1234");
    brokenLogin.BitBtn1Click();
    // The login attempt ends in an error box, with the level still -1 and nothing sent to the
    // view.
    EXPECT_EQ(notifier.shown.back().icon, BoxIcon::Error);
    EXPECT_EQ(runtime.state.UserLevel, -1);
    EXPECT_TRUE(view.calls.isEmpty());
}

TEST_F(UsersTest, SoftKeyboardFillsThePasswordAndLogsIn)
{
    // The keyboard gets the box's current text and a secret flag; for the empty password box it
    // must be asked with empty text as a secret entry, and its answer is taken as typed.
    fixtures::ScriptedKeyboard keyboard([](const QString& text, bool secret) -> std::optional<QString> {
        EXPECT_TRUE(text.isEmpty());
        EXPECT_TRUE(secret);
        return QStringLiteral("1234");
    });
    login.SetScreenKeyboard(&keyboard);
    login.show();
    login.UserName->setEditText("op");
    // A click on the password box opens the keyboard, and its answer logs in at once, with no
    // Return or OK.
    QTest::mouseClick(login.Edit_password, Qt::LeftButton);
    EXPECT_EQ(runtime.state.UserLevel, 3);
}

TEST_F(UsersTest, TheUserWindowsBoxesTakeTheOnScreenKeyboardAndAPasswordBoxIsASecretEntry)
{
    std::vector<std::pair<QString, bool>> asked;
    // Every request is recorded; a secret request is cancelled by returning nullopt, any other
    // gets "new".
    fixtures::ScriptedKeyboard keyboard([&](const QString& text, bool secret) -> std::optional<QString> {
        asked.emplace_back(text, secret);
        return secret ? std::nullopt : std::optional<QString>(QStringLiteral("new"));
    });
    users.SetScreenKeyboard(&keyboard);
    users.show();
    users.Edit_N_username->setText("x");
    QTest::mouseClick(users.Edit_N_username, Qt::LeftButton);
    EXPECT_EQ(users.Edit_N_username->text(), "new");
    users.Edit_N_userpassword->setText("p");
    QTest::mouseClick(users.Edit_N_userpassword, Qt::LeftButton); // cancelled: the box keeps its text
    EXPECT_EQ(users.Edit_N_userpassword->text(), "p");
    // The name box asked with its text "x" as a plain entry, the password box with "p" as a secret
    // one, in click order.
    EXPECT_EQ(asked, (std::vector<std::pair<QString, bool>>{{"x", false}, {"p", true}}));
}
