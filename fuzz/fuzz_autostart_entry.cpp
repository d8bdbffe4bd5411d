// The login item's entry in the autostart folder, as a file another program (or the user) may
// have edited, read for whether the item is on; and the input as the path of the program the
// entry starts, written and read back.

#include "FuzzInput.h"
#include "shell/AutostartLoginItem.h"

#include <QFile>
#include <cstdlib>

namespace {

QTemporaryDir *configHome = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    configHome = FuzzInput::scratchFolder();
    // The item finds its folder through the environment when it is made; the entry is written
    // there by hand before the item reads it.
    setenv("XDG_CONFIG_HOME", configHome->path().toLocal8Bit().constData(), 1);
    FuzzInput::check(QDir(configHome->path()).mkpath(QStringLiteral("autostart")),
                     "an autostart folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString appId = QStringLiteral("com.morvantide.desktop");
    const QString name = QStringLiteral("Morvantide");

    const AutostartLoginItem item(appId, name, QStringLiteral("/usr/bin/morvantide"));
    {
        QFile entry(item.entryPath());
        FuzzInput::check(entry.open(QIODevice::WriteOnly | QIODevice::Truncate),
                         "the entry can be written");
        entry.write(FuzzInput::bytes(data, size));
    }
    (void)item.isEnabled();

    // Whatever the program's path holds, the entry written for it has the same lines as any
    // other and reads as on; taken off, it reads as off.
    const QString executable = FuzzInput::text(data, size);
    if (executable.contains(u'\0')) {
        return 0;
    }
    AutostartLoginItem written(appId, name, executable);
    const AutostartLoginItem plain(appId, name, QStringLiteral("/usr/bin/morvantide"));
    FuzzInput::check(written.entryText().count('\n') == plain.entryText().count('\n'),
                     "the program's path adds no line");
    FuzzInput::check(written.set(true), "a written entry reads as on");
    FuzzInput::check(!written.set(false), "a removed entry reads as off");
    return 0;
}
