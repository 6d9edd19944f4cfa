/*
 * Reads and writes a picture's span as the elements startPts and duration inside its user data.
 * The reader takes them in any order and skips any other element.
 */
#include "plugins/picture/pictureuser.h"

#include "scenelib/data/dxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zr {

DImage_User::DImage_User()
{
    need_save = true;
}

zra::DObj_User* DImage_User::clone()
{
    return new DImage_User;
}

bool DImage_User::read(zra::DObject*, QXmlStreamReader* reader)
{
    // readNextStartElement walks the children and returns false at the enclosing element's end.
    while (reader->readNextStartElement()) {
        if (reader->name() == QLatin1String("startPts"))
            startPts = reader->readElementText().toInt();
        else if (reader->name() == QLatin1String("duration"))
            duration = reader->readElementText().toInt();
        else
            zra::skipElement(reader, "Obj User data");
    }
    return true;
}

bool DImage_User::write(zra::DObject*, QXmlStreamWriter* writer)
{
    writer->writeTextElement("startPts", QString::number(startPts));
    writer->writeTextElement("duration", QString::number(duration));
    return true;
}

} // namespace zr
