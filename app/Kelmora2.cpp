/*
 * Gives the application object a no-op Constructor and an event lookup.
 */
#include "app/Kelmora2.h"

void Kelmora2::Constructor() {}

bool Kelmora2::IsEventImplemented(const QString& eventName) const
{
    return RuntimeIsEventHandled_(this, QStringLiteral("Kelmora2"), eventName, true);
}
