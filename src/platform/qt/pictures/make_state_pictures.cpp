// Run by the build: draws the state icon's picture for every look and size into a folder, from the
// program icon's files, for the window program to embed.
//
//   make_state_pictures ICON_FOLDER OUTPUT_FOLDER
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <map>

#include "platform/qt/pictures/state_pictures.h"

// Qt's PNG quality 0: zlib's best compression, for the pages a start reads.
constexpr int kSmallest = 0;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_state_pictures ICON_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    // Images and painting without text need no application, so no display or platform plugin.
    const QString icons = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    std::map<int, QImage> files;
    for (int size : platform::kProgramFileSizes) {
        const QString path = QStringLiteral("%1/tellgate-%2.png").arg(icons).arg(size);
        QImageReader reader(path, "png");
        files[size] = reader.read();
        if (files[size].isNull()) {
            std::fprintf(stderr, "make_state_pictures: %s: %s\n", qPrintable(path),
                         qPrintable(reader.errorString()));
            return 1;
        }
    }
    for (int size : platform::kPictureSizes) {
        // As the program's icon is shown at this size: its nearest larger file, scaled down.
        const QImage& file = files[platform::ProgramFileSizeFor(size)];
        const QImage program = file.width() == size ? file
                                                    : file.scaled(size, size, Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation);
        for (const platform::PictureLook& look : platform::AllLooks()) {
            const QString path =
                QStringLiteral("%1/%2-%3.png").arg(output, platform::PictureName(look)).arg(size);
            if (!platform::DrawStatePicture(program, look, size).save(path, "PNG", kSmallest)) {
                std::fprintf(stderr, "make_state_pictures: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
    }
    return 0;
}
