// Renders the window's icon at other sizes: for the desktop's icon theme, one PNG; for Windows,
// one .ico holding every size given, in the form every Windows since XP reads. Enlarging copies
// pixels (nearest neighbour), so the larger sizes show the same 16-colour picture; shrinking
// averages them, because dropping every other pixel would lose the one-pixel pins and legs. Usage:
// render_icon INPUT.xpm SIZE[,SIZE...] OUTPUT.png|OUTPUT.ico
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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

// The 16 colours of the VGA palette, in the order of Windows' own 16-colour palette.
constexpr QRgb vgaPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// The palette index of every pixel, or none when a pixel is neither one of the 16 colours nor
// wholly transparent (a size averaged down blends them).
bool paletteIndices(const QImage &image, std::vector<int> &indices) {
    indices.clear();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                indices.push_back(0);
                continue;
            }
            const QRgb *colour = std::find(std::begin(vgaPalette), std::end(vgaPalette), pixel);
            if (qAlpha(pixel) != 255 || colour == std::end(vgaPalette))
                return false;
            indices.push_back(int(colour - std::begin(vgaPalette)));
        }
    return true;
}

// One image of an icon file, as every Windows since 3.0 reads it: a bitmap without its file
// header, twice as high as the image for its colours and its transparency mask, each bottom row
// first and every row padded to four bytes. 4 bits a pixel when the image holds only the 16
// colours, else 32 (blue, green, red, alpha: Windows XP and later blend it).
struct IconImage {
    QByteArray data;
    unsigned bits;
    unsigned colours; // in the palette; 0 for none
};
IconImage iconImage(const QImage &image) {
    const unsigned width = unsigned(image.width()), height = unsigned(image.height());
    std::vector<int> indices;
    const bool sixteenColours = paletteIndices(image, indices);
    const unsigned bits = sixteenColours ? 4 : 32;
    const unsigned colourRow = (width * bits + 31) / 32 * 4;
    const unsigned maskRow = (width + 31) / 32 * 4;
    QByteArray data;
    appendLittleEndian(data, 40, 4); // the size of this header, BITMAPINFOHEADER
    appendLittleEndian(data, width, 4);
    appendLittleEndian(data, 2 * height, 4);
    appendLittleEndian(data, 1, 2); // colour planes
    appendLittleEndian(data, bits, 2);
    appendLittleEndian(data, 0, 4); // no compression
    appendLittleEndian(data, (colourRow + maskRow) * height, 4);
    appendLittleEndian(data, 0, 4); // no resolution
    appendLittleEndian(data, 0, 4);
    appendLittleEndian(data, sixteenColours ? 16 : 0, 4); // colours used, and important
    appendLittleEndian(data, 0, 4);
    if (sixteenColours)
        for (const QRgb colour : vgaPalette) {
            appendLittleEndian(data, unsigned(qBlue(colour)), 1);
            appendLittleEndian(data, unsigned(qGreen(colour)), 1);
            appendLittleEndian(data, unsigned(qRed(colour)), 1);
            appendLittleEndian(data, 0, 1);
        }
    for (unsigned row = height; row-- > 0;) {
        QByteArray line(int(colourRow), '\0');
        for (unsigned x = 0; x < width; ++x) {
            if (sixteenColours) {
                const int index = indices[row * width + x];
                line[int(x / 2)] = char(line[int(x / 2)] | (x % 2 ? index : index << 4));
            } else {
                const QRgb pixel = image.pixel(int(x), int(row));
                line[int(4 * x)] = char(qBlue(pixel));
                line[int(4 * x + 1)] = char(qGreen(pixel));
                line[int(4 * x + 2)] = char(qRed(pixel));
                line[int(4 * x + 3)] = char(qAlpha(pixel));
            }
        }
        data.append(line);
    }
    // The mask: 1 for a pixel that shows what is behind the icon.
    for (unsigned row = height; row-- > 0;) {
        QByteArray line(int(maskRow), '\0');
        for (unsigned x = 0; x < width; ++x)
            if (qAlpha(image.pixel(int(x), int(row))) == 0)
                line[int(x / 8)] = char(line[int(x / 8)] | (0x80 >> (x % 8)));
        data.append(line);
    }
    return {data, bits, sixteenColours ? 16u : 0u};
}

// An icon file: a directory of the images, then the images.
QByteArray iconFile(const std::vector<QImage> &images) {
    std::vector<IconImage> entries;
    for (const QImage &image : images)
        entries.push_back(iconImage(image));
    QByteArray data;
    appendLittleEndian(data, 0, 2); // reserved
    appendLittleEndian(data, 1, 2); // an icon, not a cursor
    appendLittleEndian(data, unsigned(entries.size()), 2);
    unsigned offset = 6 + 16 * unsigned(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A width or height of 256 is written as 0.
        appendLittleEndian(data, unsigned(images[i].width()) & 0xFF, 1);
        appendLittleEndian(data, unsigned(images[i].height()) & 0xFF, 1);
        appendLittleEndian(data, entries[i].colours, 1);
        appendLittleEndian(data, 0, 1); // reserved
        appendLittleEndian(data, 1, 2); // colour planes
        appendLittleEndian(data, entries[i].bits, 2);
        appendLittleEndian(data, unsigned(entries[i].data.size()), 4);
        appendLittleEndian(data, offset, 4);
        offset += unsigned(entries[i].data.size());
    }
    for (const IconImage &entry : entries)
        data.append(entry.data);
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
