#include "PlayListDialog.h"

#include <QDir>
#include <QDirIterator>
#include <QMessageBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <span>

#include "DialogSupport.h"
#include "Soundtrack.h"
#include "ui_PlayListDialog.h"

namespace {

constexpr int kPathRole = Qt::UserRole;  // the path's bytes, kept exactly

// The kinds of music of the first filter, in its order.
const char* const kClassicKinds[] = {"wav", "mod", "s3m", "mtm", "xm", "it",
                                     "mo3", "mp1", "mp2", "mp3", "mpg"};
const char* const kModules[] = {"mod", "s3m", "mtm", "xm", "it", "mo3"};
// Streams the sound library decodes here beyond WAV and MPEG audio.
const char* const kFurtherStreams[] = {"ogg", "oga", "opus", "flac", "aif", "aiff"};

// "*.a *.b" or, for a filter's name, ".a;.b".
QString Patterns(std::span<const char* const> extensions, bool forName = false) {
    QStringList patterns;
    for (const char* ext : extensions)
        patterns
            << (forName ? QStringLiteral(".%1") : QStringLiteral("*.%1")).arg(QLatin1String(ext));
    return patterns.join(forName ? ';' : ' ');
}

// Case-insensitive, so that "b.xm" and "B.xm" stand together; the exact
// text breaks ties, so every order of adding gives the same list.
bool SortsBefore(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

// Where the file dialog opens: the folder of the last files added, first
// the user's music folder.
QString& LastFolder() {
    static QString folder;
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    }
    return folder;
}

QStringList ChooseWithFileDialog(QWidget* parent, const QString& filters, const QString& dir) {
    // The filters carry their extensions in their names already.
    return QFileDialog::getOpenFileNames(parent, QString(), dir, filters, nullptr,
                                         QFileDialog::HideNameFilterDetails);
}

QString ChooseWithFolderDialog(QWidget* parent, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, QString(), dir);
}

}  // namespace

CPlayListDialog::CPlayListDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::PlayListDialog>()),
      m_chooseFiles(ChooseWithFileDialog), m_chooseFolder(ChooseWithFolderDialog) {
    m_ui->setupUi(this);
    connect(m_ui->addButton, &QPushButton::clicked, this, &CPlayListDialog::OnAdd);
    connect(m_ui->addFolderButton, &QPushButton::clicked, this, &CPlayListDialog::OnAddFolder);
    connect(m_ui->removeButton, &QPushButton::clicked, this, &CPlayListDialog::OnRemove);
    connect(m_ui->removeAllButton, &QPushButton::clicked, this, &CPlayListDialog::OnRemoveAll);
    connect(m_ui->defaultButton, &QPushButton::clicked, this, &CPlayListDialog::OnDefault);

    m_settings.Load(true);
    const Settings& s = m_settings;
    m_ui->musicList->setCurrentIndex(s.Sound >= 0 && s.Sound < m_ui->musicList->count() ? s.Sound
                                                                                        : -1);
    // The player treats every value but 0 as on.
    m_ui->randomCheck->setChecked(s.Random != 0);
    m_ui->cycleCheck->setChecked(s.Cycle != 0);
    m_ui->volumeSlider->setRange(1, 100);
    m_ui->volumeSlider->setPageStep(20);
    m_ui->volumeSlider->setSingleStep(5);
    m_ui->volumeSlider->setValue(s.SoundVolume);  // clamped into 1 to 100
    for (const std::string& path : s.Playlist) AddPath(path);
}

CPlayListDialog::~CPlayListDialog() = default;

void CPlayListDialog::SetFileChooser(FileChooser chooser) { m_chooseFiles = std::move(chooser); }

void CPlayListDialog::SetFolderChooser(FolderChooser chooser) {
    m_chooseFolder = std::move(chooser);
}

QStringList CPlayListDialog::MusicPatterns() {
    return (Patterns(kClassicKinds) + ' ' + Patterns(kFurtherStreams)).split(' ');
}

QStringList CPlayListDialog::FileFilters() {
    // Each filter shows its name only; the name of the last four already
    // lists what they take.
    return {
        QStringLiteral("All supported files (%1)").arg(MusicPatterns().join(' ')),
        QStringLiteral("MPEG files (.mp1;.mp2;.mp3) (*.mp1 *.mp2 *.mp3)"),
        QStringLiteral("Modules (.mod;.s3m;.mtm;.xm;.it;.mo3) (%1)").arg(Patterns(kModules)),
        QStringLiteral("WAV files (*.wav) (*.wav)"),
        QStringLiteral("Ogg, Opus, FLAC and AIFF files (%1) (%2)")
            .arg(Patterns(kFurtherStreams, true), Patterns(kFurtherStreams)),
    };
}

std::vector<std::string> CPlayListDialog::ListedPaths() const {
    std::vector<std::string> paths;
    for (int row = 0; row < m_ui->fileList->count(); ++row)
        paths.push_back(m_ui->fileList->item(row)->data(kPathRole).toByteArray().toStdString());
    return paths;
}

void CPlayListDialog::AddPath(const std::string& path) {
    const QString text = QString::fromStdString(path);
    QListWidget* list = m_ui->fileList;
    int row = list->count();
    // Sorted in at the first line that sorts after it, as a sorted list box does.
    for (int i = 0; i < list->count(); ++i) {
        if (SortsBefore(text, list->item(i)->text())) {
            row = i;
            break;
        }
    }
    InsertPath(row, path);
}

void CPlayListDialog::InsertPath(int row, const std::string& path) {
    // A long path is cut short in its middle; the whole stands in its tip.
    const QString text = QString::fromStdString(path);
    auto* item = new QListWidgetItem(text);
    item->setToolTip(text);
    item->setData(kPathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    m_ui->fileList->insertItem(row, item);
}

void CPlayListDialog::AddFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    // Many at once (a folder): sorted together, then the list built again,
    // which gives what adding them one by one would.
    std::vector<std::string> paths = ListedPaths();
    for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
    std::vector<QString> texts;
    for (const std::string& path : paths) texts.push_back(QString::fromStdString(path));
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return SortsBefore(texts[a], texts[b]); });
    m_ui->fileList->clear();
    for (std::size_t i : order) InsertPath(m_ui->fileList->count(), paths[i]);
    // The last line, which after sorting need not be one just added.
    m_ui->fileList->setCurrentRow(m_ui->fileList->count() - 1);
}

int CPlayListDialog::SelectedRow() const {
    const QList<QListWidgetItem*> selected = m_ui->fileList->selectedItems();
    return selected.isEmpty() ? -1 : m_ui->fileList->row(selected.front());
}

void CPlayListDialog::OnAdd() {
    const QStringList files =
        m_chooseFiles(this, FileFilters().join(QStringLiteral(";;")), LastFolder());
    if (files.isEmpty()) return;
    LastFolder() = QFileInfo(files.front()).absolutePath();
    AddFiles(files);
}

void CPlayListDialog::OnAddFolder() {
    const QString folder = m_chooseFolder(this, LastFolder());
    if (folder.isEmpty()) return;
    LastFolder() = folder;
    const QStringList files = PlayableFilesBelow(folder);
    if (files.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Play List"),
                                 QStringLiteral("No music to play in %1 or its folders.")
                                     .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    AddFiles(files);
}

void CPlayListDialog::OnRemove() {
    int row = SelectedRow();
    if (row < 0) return;
    delete m_ui->fileList->takeItem(row);
    if (row == m_ui->fileList->count()) --row;
    if (row >= 0) m_ui->fileList->setCurrentRow(row);
}

void CPlayListDialog::OnRemoveAll() { m_ui->fileList->clear(); }

void CPlayListDialog::OnDefault() {
    for (const char* name : vexa::kSoundtrackFiles) AddPath(m_settings.WindowsDir + name);
}

void CPlayListDialog::accept() {
    Settings& s = m_settings;
    s.Sound = m_ui->musicList->currentIndex();
    s.Random = m_ui->randomCheck->isChecked() ? 1 : 0;
    s.Cycle = m_ui->cycleCheck->isChecked() ? 1 : 0;
    s.SoundVolume = m_ui->volumeSlider->value();
    s.Playlist = ListedPaths();
    if (vexa::StoreSettings(s, this)) QDialog::accept();
}

QStringList CPlayListDialog::PlayableFiles(const QList<QUrl>& urls) {
    const QStringList patterns = MusicPatterns();
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!QDir::match(patterns, QFileInfo(path).fileName()) || QFileInfo(path).isDir()) continue;
        files << path;
    }
    return files;
}

QStringList CPlayListDialog::PlayableFilesBelow(const QString& folder) {
    // Links to files count as files; linked folders are not entered, so that
    // no loop of links is walked for ever.
    QStringList files;
    QDirIterator it(QDir(folder).absolutePath(), MusicPatterns(), QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir::cleanPath(it.next());
    return files;
}

void CPlayListDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !PlayableFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void CPlayListDialog::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void CPlayListDialog::dropEvent(QDropEvent* event) {
    const QStringList files = PlayableFiles(event->mimeData()->urls());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    AddFiles(files);
}
