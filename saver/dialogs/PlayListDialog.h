#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Settings.h"

namespace Ui {
class PlayListDialog;
}

// The music: on, off or in 3D, its volume, the list of files (kept sorted,
// case-insensitive) and the Cycle and Random options.
class CPlayListDialog : public QDialog {
    Q_OBJECT
public:
    // Asks the user for music files; the paths chosen, or none.
    using FileChooser =
        std::function<QStringList(QWidget* parent, const QString& filters, const QString& dir)>;
    // Asks the user for a folder; its path, or nothing.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& dir)>;

    explicit CPlayListDialog(QWidget* parent = nullptr);
    ~CPlayListDialog() override;

    // The open-file dialog unless replaced.
    void SetFileChooser(FileChooser chooser);
    // The folder dialog unless replaced.
    void SetFolderChooser(FolderChooser chooser);

    // The file dialog's filters, the first one shown: every kind of file
    // the show plays, MPEG, modules, WAV and the further stream formats.
    static QStringList FileFilters();
    // Name patterns of every file the show plays (*.wav, *.xm, ...).
    static QStringList MusicPatterns();

    // The list as it stands, top to bottom, as the paths' bytes.
    std::vector<std::string> ListedPaths() const;

    // Add: the chosen files into the list, then the last line selected.
    void OnAdd();
    // Add Folder: every file the show plays below the chosen folder, in its
    // folders too, the same way (or a word that there is none).
    void OnAddFolder();
    // Remove: the selected line; the next line (or the new last) is selected.
    void OnRemove();
    void OnRemoveAll();
    // Default: the six soundtrack files of the data directory, added again
    // however often pressed.
    void OnDefault();

    // OK: the list, music mode, volume, Cycle and Random into the record,
    // then the whole record stored.
    void accept() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Inserts `path` at its sorted place; the list shows it as text.
    void AddPath(const std::string& path);
    void InsertPath(int row, const std::string& path);
    void AddFiles(const QStringList& files);
    int SelectedRow() const;
    static QStringList PlayableFiles(const QList<QUrl>& urls);
    static QStringList PlayableFilesBelow(const QString& folder);

    std::unique_ptr<Ui::PlayListDialog> m_ui;
    Settings m_settings;
    FileChooser m_chooseFiles;
    FolderChooser m_chooseFolder;
};
