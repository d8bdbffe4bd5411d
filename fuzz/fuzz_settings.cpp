// The preferences file, as a hand-edited or damaged one may come: the input is the whole file
// in the settings' native format (INI text), read through every reader of a stored value. What
// was read, written back as the application writes it, must read back the same.

#include "FuzzInput.h"
#include "feed/Prefs.h"
#include "shell/panel/SnapTarget.h"

#include <QFile>
#include <QSettings>
#include <cmath>

namespace {

QTemporaryDir *folder = nullptr;
quint64 serial = 0;

// A fresh file for every input: QSettings keeps a parsed file by path and reads it again only
// when its size or time stamp changed, which two quick inputs of one size may not do.
QString freshPath()
{
    return folder->filePath(QStringLiteral("morvantide-%1.conf").arg(++serial));
}

struct Read
{
    FeedTab tab;
    qint64 lastSeenId;
    bool notify;
    qreal overlayOpacity;
    bool welcomed;
    bool overlayVisible;
    bool overlayFolded;
    qreal overlayExpandedHeight;
    std::optional<QRect> overlayFrame;

    bool operator==(const Read &) const = default;
};

Read readAll(const QSettings &settings)
{
    return {Prefs::tab(settings),           Prefs::lastSeenId(settings),
            Prefs::notify(settings),        Prefs::overlayOpacity(settings),
            Prefs::welcomed(settings),      Prefs::overlayVisible(settings),
            Prefs::overlayFolded(settings), Prefs::overlayExpandedHeight(settings),
            Prefs::overlayFrame(settings)};
}

void writeAll(QSettings &settings, const Read &read)
{
    Prefs::setTab(settings, read.tab);
    Prefs::setLastSeenId(settings, read.lastSeenId);
    Prefs::setNotify(settings, read.notify);
    Prefs::setOverlayOpacity(settings, read.overlayOpacity);
    Prefs::setWelcomed(settings, read.welcomed);
    Prefs::setOverlayVisible(settings, read.overlayVisible);
    Prefs::setOverlayFolded(settings, read.overlayFolded);
    Prefs::setOverlayExpandedHeight(settings, read.overlayExpandedHeight);
    if (read.overlayFrame) {
        // As the panel's autosave writes it.
        settings.setValue(Prefs::overlayFrameKey(), *read.overlayFrame);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = FuzzInput::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = freshPath();
    {
        QFile file(path);
        FuzzInput::check(file.open(QIODevice::WriteOnly), "the settings file can be written");
        file.write(FuzzInput::bytes(data, size));
    }
    Read read;
    {
        const QSettings settings(path, QSettings::IniFormat);
        read = readAll(settings);
    }
    QFile::remove(path);

    FuzzInput::check(std::isfinite(read.overlayOpacity), "the opacity is a number");
    FuzzInput::check(std::isfinite(read.overlayExpandedHeight), "the unfolded height is a number");
    if (read.overlayFrame) {
        FuzzInput::check(read.overlayFrame->isValid(), "a restored frame is not empty");
        // Brought onto the screens there are, as the panel is when it is first shown.
        const QRect usable(0, 0, 1440, 875);
        const QRect restored =
            SnapTarget::onScreen(*read.overlayFrame, {{QRect(0, 0, 1440, 900), usable}}, usable);
        FuzzInput::check(restored.size() == read.overlayFrame->size(),
                         "a restored frame keeps its size");
    }

    const QString writtenPath = freshPath();
    {
        QSettings settings(writtenPath, QSettings::IniFormat);
        writeAll(settings, read);
    }
    {
        const QSettings settings(writtenPath, QSettings::IniFormat);
        FuzzInput::check(readAll(settings) == read, "what was read reads back once written");
    }
    QFile::remove(writtenPath);
    return 0;
}
