#pragma once

#include "remote/RemoteOptimization.h"
#include "settings/SettingsTab.h"

#include <QString>

#include <functional>

class AppearanceManager;
struct Command;
class DazivNotificationService;
class DazivState;
class LanguageManager;
class LoginItemManager;
class QWidget;
class RemoteSessionManager;
class ServiceManager;
class SettingsPane;
class StreamRuleEngine;
class SupportEmailService;
class UpdateManager;

// What the settings window and its panes work with, handed in by whoever
// opens the window (the shell on a desktop, a test with its own parts).
// Everything is used on the main thread and outlives the window.
struct SettingsContext {
    DazivState *state = nullptr;
    // For panes that start, stop or inspect services; may be null in tests
    // of panes that do not.
    ServiceManager *serviceManager = nullptr;
    LanguageManager *languages = nullptr;
    AppearanceManager *appearance = nullptr;
    LoginItemManager *loginItem = nullptr;
    // The one rule engine, for a rule's test and the sandbox; null (in tests
    // of other panes) leaves those without effect.
    StreamRuleEngine *ruleEngine = nullptr;
    // The program's one poster of notifications, for the rule sandbox; null
    // (in tests of other panes) leaves the sandbox's notifications without effect.
    DazivNotificationService *notifications = nullptr;
    // Plays a sound by a rule's stored name once; false when there is no such
    // sound. Unset, nothing plays.
    std::function<bool(const QString &)> playSound;
    // Remote control (peers, logins, the session, diagnosis); null in tests
    // of panes that do not use it.
    RemoteSessionManager *remote = nullptr;
    // Runs the remote display changes and the key check over ssh; tests
    // point it at their own server.
    RemoteOptimization remoteOptimization;
    // The updater; null where none runs (the General pane then says so).
    UpdateManager *updates = nullptr;
    // Sends bug reports to the hosted support function; null in tests of
    // panes that send none.
    SupportEmailService *supportEmail = nullptr;
    // The support team's mailbox for the mail fallback, from the deployment;
    // empty when it names none.
    QString supportAddress;
    // Rewrites the configuration files from the store; false when one
    // could not be written (the writer logs it).
    std::function<bool()> saveAll;
    // Runs a registry command in a terminal (the command runner); unset in
    // tests of panes that run nothing.
    std::function<void(const Command &)> runCommand;
    // Brings the HTTP API in line with its stored settings.
    std::function<void()> applyApiSettings;
    // Whether the desktop asks to reduce motion; hover fades are skipped then.
    std::function<bool()> reduceMotion;
    // Shows a file selected in the file manager (the bundle file of the mail
    // fallback); unset, nothing is shown.
    std::function<void(const QString &path)> revealFile;
    // Makes the pane of a tab; unset, the table's own (SettingsPanes). Tests
    // stand their own panes in here.
    std::function<SettingsPane *(SettingsTab, QWidget *parent)> makePane;
};
