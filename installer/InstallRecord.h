#pragma once

#include <QString>
#include <QStringList>

// What an install wrote, kept so that an uninstall removes exactly that and
// nothing else: a text file with one absolute path a line, the folders the
// install made ending in '/'. Each install adds to the record already there,
// so that installing twice and removing once leaves nothing behind.
class CInstallRecord {
public:
    // The record kept at `file` (read when it exists).
    explicit CInstallRecord(QString file);

    const QString& File() const { return m_file; }
    const QStringList& Files() const { return m_files; }
    const QStringList& Folders() const { return m_folders; }

    // Notes a file written, or a folder made (with every parent it made),
    // and saves the record at once, so that an install cut short is still
    // undone. False when the record cannot be saved.
    bool NoteFile(const QString& path);
    bool NoteFolder(const QString& path);

    // Makes `folder` and its missing parents, noting each it made. False
    // when it cannot be made.
    bool MakeFolder(const QString& folder);

private:
    bool Save() const;

    QString m_file;
    QStringList m_files;
    QStringList m_folders;
};

// What an uninstall did: the files and folders it removed, those it left
// (changed into something the install did not write, or outside the places
// it writes), and those it could not remove.
struct UninstallReport {
    QStringList removed;
    QStringList left;
    QStringList failed;
};

// Removes what the record at `recordFile` lists, then the record and the
// folders the installs made, where empty. Only files below `places` (the
// folders an install writes into) are removed, and only regular ones (a link
// is never followed); only folders on the way to those places or below them.
// A missing record removes nothing.
UninstallReport RemoveRecorded(const QString& recordFile, const QStringList& places);
