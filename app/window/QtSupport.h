// Helpers between our toolkit classes and Qt. Text: our UTF-8 strings and
// QString; file names use Qt's file name encoding, so names that are not
// valid UTF-8 survive the round trip.
#pragma once

#include <QFile>
#include <QPointer>
#include <QString>

#include <string>

namespace Tavo::App {

inline QString ToQString(const std::string& Text) {
    return QString::fromStdString(Text);
}

inline std::string FromQString(const QString& Text) {
    return Text.toStdString();
}

inline QString FileNameToQString(const std::string& FileName) {
    return QFile::decodeName(QByteArray::fromStdString(FileName));
}

inline std::string FileNameFromQString(const QString& FileName) {
    return QFile::encodeName(FileName).toStdString();
}

// Deletes a Qt object that Qt may already have deleted with its parent (a
// widget with its window, a menu bar with the form that shows it).
template <class T> void DeleteIfAlive(QPointer<T>& Object) {
    delete Object.data();
}

} // namespace Tavo::App
