#pragma once

// A settings file and data directory of the test's own, below a fresh
// temporary folder, for the dialogs' tests.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "Settings.h"

class CSettingsSandbox {
public:
    CSettingsSandbox() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path() + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + "/data"));
        QDir().mkpath(m_root.path() + "/config/Vexa Hardware");
        QDir().mkpath(m_root.path() + "/data/vexa-saver");
    }

    QString FilePath() const { return QString::fromStdString(SettingsStorePath()); }
    // The data directory, ending in '/'.
    std::string DataDir() const {
        return QFile::encodeName(m_root.path()).toStdString() + "/data/vexa-saver/";
    }
    QString Root() const { return m_root.path(); }

    void Write(const QByteArray& text) const {
        QFile file(FilePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text);
    }
    // The file's bytes; empty when there is none.
    QByteArray Bytes() const {
        QFile file(FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool Exists() const { return QFile::exists(FilePath()); }
    // What the dialogs read back.
    Settings Stored() const {
        Settings s;
        s.Load(true);
        return s;
    }
    // Makes the settings file impossible to write: its folder is a file.
    void BlockWriting() const {
        QDir(m_root.path() + "/config").removeRecursively();
        QFile blocker(m_root.path() + "/config");
        blocker.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir m_root;
};

// Runs `action` on the next modal dialog or box that comes up while `start`
// runs (start opens it and returns when it is closed). False when none came.
inline bool WithNextModal(const std::function<void()>& start,
                          const std::function<void(QWidget*)>& action) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll.stop();
        seen = true;
        action(modal);
    });
    poll.start();
    start();
    poll.stop();
    return seen;
}
