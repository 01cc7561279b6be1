// set-copyright FILE COPYRIGHT [OUTPUT]: prints the camera and the
// copyright notice FILE's Exif data holds, sets the copyright notice and
// writes the photo to OUTPUT (to FILE itself when OUTPUT is missing). The
// pixels are not touched; only the metadata segments are rewritten.
#include <exception>
#include <iostream>

#include "exif/Tavo.Exif.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: set-copyright FILE COPYRIGHT [OUTPUT]\n";
        return 2;
    }
    try {
        Tavo::Exif::TJPEGImageEx Image;
        Image.LoadFromFile(argv[1]);
        Tavo::Exif::TExifData& Exif = Image.ExifData();
        std::cout << "camera: " << Exif.CameraMake() << ' ' << Exif.CameraModel() << '\n';
        std::cout << "copyright before: " << Exif.Copyright() << '\n';
        Exif.SetCopyright(argv[2]);
        Image.SaveToFile(argc == 4 ? argv[3] : argv[1]);
        std::cout << "copyright after: " << Exif.Copyright() << '\n';
    } catch (const std::exception& Error) {
        std::cerr << "set-copyright: " << Error.what() << '\n';
        return 1;
    }
    return 0;
}
