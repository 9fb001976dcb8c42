// Renders the window's icon at another size for the desktop's icon theme. Enlarging copies pixels
// (nearest neighbour), so the larger sizes show the same 16-colour picture; shrinking averages
// them, because dropping every other pixel would lose the one-pixel pins and legs.
// Usage: render_icon INPUT.xpm SIZE OUTPUT.png
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render_icon INPUT.xpm SIZE OUTPUT.png\n");
        return EXIT_FAILURE;
    }
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "render_icon: cannot read %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    if (size <= 0) {
        std::fprintf(stderr, "render_icon: bad size %s\n", argv[2]);
        return EXIT_FAILURE;
    }
    const Qt::TransformationMode mode =
        size >= picture.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
    const QImage rendering = picture.scaled(size, size, Qt::IgnoreAspectRatio, mode);
    if (!rendering.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "render_icon: cannot write %s\n", argv[3]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
