/*
 * Builds the device's command lines: the motion line from the five Module1 run values as they are
 * at the time of the call, and the fixed stop line. Only the main window's form gets one trailing
 * LF.
 */
#include "control/Commands.h"

#include "control/Module1.h"

namespace Commands {

QByteArray MotionCommand(LineForm form)
{
    QByteArray line;
    line.reserve(25);
    line += '<';
    line += QByteArray::number(Module1::RPM);
    line += ',';
    line += QByteArray::number(Module1::ROT);
    line += ',';
    line += QByteArray::number(Module1::PROT);
    line += ',';
    line += QByteArray::number(Module1::PAUSE);
    line += ',';
    line += QByteArray::number(Module1::RAMP);
    line += '>';
    // For example, RPM 100, ROT 5 and zeros elsewhere give "<100,5,0,0,0>" and then an LF in the
    // main window's form.
    if (form == LineForm::MainWindow)
        line += char(10);
    return line;
}

QByteArray StopCommand(LineForm form)
{
    QByteArray line(kStopCommand);
    if (form == LineForm::MainWindow)
        line += char(10);
    return line;
}

}  // namespace Commands
