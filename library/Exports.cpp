// The library's two dialog exports (RS232.h; the stream exports are in StreamExports.cpp). Each
// runs its work so that nothing unwinds into the C caller and nothing of the library outlives
// the call.
#include "ApplicationObject.h"
#include "FormCom.h"
#include "FormLanguage.h"
#include "RS232.h"

#include <array>

extern "C" RS232_EXPORT void RS232_CALL Show_Form(int32_t* port, int32_t* baud, int32_t* parity, int32_t* dataBits,
                                                  int32_t* stopBits, int32_t* sleepTime, const char* programFolder,
                                                  int32_t languageIndex)
{
    RunExport([&] {
        const std::array<int32_t*, 6> settings = {port, baud, parity, dataBits, stopBits, sleepTime};
        TFormCom FormCom;
        FormCom.PutSettings({*port, *baud, *parity, *dataBits, *stopBits, *sleepTime});
        FormCom.LoadCommCaptions(programFolder, languageIndex);
        FormCom.exec();  // how it closed is told by Result(), not by the modal result
        if (const auto chosen = FormCom.Result())
            for (std::size_t i = 0; i < settings.size(); ++i)
                *settings[i] = (*chosen)[i];
    });
}

extern "C" RS232_EXPORT void RS232_CALL Show_Language_Form(const char* programFolder, int32_t* languageIndex)
{
    RunExport([&] {
        TFormLanguage FormLanguage(programFolder, *languageIndex);
        FormLanguage.exec();
        *languageIndex = FormLanguage.Result();
    });
}
