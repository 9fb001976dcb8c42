// Renders the window's icon at other sizes: for the desktop's icon theme, one PNG; for Windows,
// one .ico holding every size given. Enlarging copies pixels (nearest neighbour), so the larger
// sizes show the same 16-colour picture; shrinking averages them, because dropping every other
// pixel would lose the one-pixel pins and legs.
// Usage: render_icon INPUT.xpm SIZE[,SIZE...] OUTPUT.png|OUTPUT.ico
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QImage rendered(const QImage &picture, int size) {
    const Qt::TransformationMode mode =
        size >= picture.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
    return picture.scaled(size, size, Qt::IgnoreAspectRatio, mode)
        .convertToFormat(QImage::Format_ARGB32);
}

void appendLittleEndian(QByteArray &data, unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        data.append(char((value >> (8 * i)) & 0xFF));
}

// An icon file as Windows Vista and later read it: a directory of the images, each a PNG.
QByteArray iconFile(const std::vector<QImage> &images) {
    std::vector<QByteArray> pngs;
    for (const QImage &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray data;
    appendLittleEndian(data, 0, 2); // reserved
    appendLittleEndian(data, 1, 2); // an icon, not a cursor
    appendLittleEndian(data, unsigned(images.size()), 2);
    unsigned offset = 6 + 16 * unsigned(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // A width or height of 256 is written as 0.
        appendLittleEndian(data, unsigned(images[i].width()) & 0xFF, 1);
        appendLittleEndian(data, unsigned(images[i].height()) & 0xFF, 1);
        appendLittleEndian(data, 0, 1); // no palette
        appendLittleEndian(data, 0, 1); // reserved
        appendLittleEndian(data, 1, 2); // colour planes
        appendLittleEndian(data, 32, 2);
        appendLittleEndian(data, unsigned(pngs[i].size()), 4);
        appendLittleEndian(data, offset, 4);
        offset += unsigned(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        data.append(png);
    return data;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon INPUT.xpm SIZE[,SIZE...] OUTPUT.png|OUTPUT.ico\n");
        return EXIT_FAILURE;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    std::vector<QImage> images;
    for (const QString &text : QString::fromLocal8Bit(argv[2]).split(u',')) {
        const int size = text.toInt();
        if (size <= 0 || size > 256) {
            std::fprintf(stderr, "render_icon: bad size %s\n", argv[2]);
            return EXIT_FAILURE;
        }
        images.push_back(rendered(picture, size));
    }
    const QString output = QString::fromLocal8Bit(argv[3]);
    bool written = false;
    if (output.endsWith(QStringLiteral(".ico"))) {
        QFile file(output);
        const QByteArray data = iconFile(images);
        written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    } else {
        written = images.size() == 1 && images.front().save(output, "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[3]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
