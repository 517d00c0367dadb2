// Reads the registered type library back (LoadRegTypeLib, as a host's designer or a .NET import does)
// and compares what it declares with the controls' interface as hosts are written against it: every
// member's name, dispatch identifier, kind, parameter names and types, by-reference and optional
// parameters, the events' identifiers 1 to 8, the enumeration's names and values, and the ProgIDs.
// Prints each difference and exits 1 when there is any.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "HostSupport.h"

using testhost::failures;
using testhost::narrow;

namespace {

// The library identifier that wmain passes to LoadRegTypeLib. Version 1.0 of it must be registered
// before any other check can run.
const GUID kLibId = {0x1E37C1D6, 0x9402, 0x47D0, {0xB7, 0x49, 0x92, 0x08, 0x12, 0xF7, 0x1A, 0xEA}};

// Each entry is "name=value" in the form wmain builds from the enumeration's constants, listed in
// the order the type library declares them. compare matches entries by position, so the same pairs
// in a different order still show as differences. Two names may share one value, because only the
// text is compared.
const char* const kScannerType[] = {
    "Unknown=0", "Kestrel=1", "Dunlin=2", "KestrelPDF=5", "Rook=7", "KestrelBluetooth=8", "Plover=9", "Gannet=10",
    "Pipit=11", "Egret=12", "Interface4812=13", "EgretBT=15", "Shrike=16", "Kestrel4410H=20", "Avocet2Coprocessor=21",
    "ZODURA_D_IDEVU_REVD=22", "Avocet2=29", "EgretBT_2=29", "Curlew=38", "Tern=39", "Kestrel_N=40", "ROOK_5300=42",
    "Kestrel_4480=46", "Petrel_RevN=47", "ZODURA_D_IDEVU_REVG=59", "Petrel_RevU=17220", "AVOCET_CP=17228",
    "Kestrel_V=17230", "Petrel_RevK=17474"};

// The flash control: its properties, the cancel request, the flash sequences, the single steps and the
// file checks, then what Vantor adds (identifiers of 100 and up).
const char* const kPylonX[] = {
    "1 get ScannerModel(out retval ScannerType* Value)",
    "1 put ScannerModel(in ScannerType Value)",
    "2 get ComPort(out retval long* Value)",
    "2 put ComPort(in long Value)",
    "3 get UserMode(out retval VARIANT_BOOL* Value)",
    "3 put UserMode(in VARIANT_BOOL Value)",
    "4 get InternalMode(out retval VARIANT_BOOL* Value)",
    "4 put InternalMode(in VARIANT_BOOL Value)",
    "5 get EraseAll(out retval VARIANT_BOOL* Value)",
    "5 put EraseAll(in VARIANT_BOOL Value)",
    "6 get FileSize(out retval long* Value)",
    "7 get BootFlashBaudRate(out retval long* Value)",
    "7 put BootFlashBaudRate(in long Value)",
    "8 call CancelFlash()",
    "10 call FlashScanner(out retval VARIANT_BOOL* Result)",
    "11 call FlashScannerEx(in VARIANT_BOOL bFlashCoProcessor, out retval VARIANT_BOOL* Result)",
    "12 call FlashScannerEx2(in VARIANT_BOOL bFlashCoProcessor, in BSTR strBootFileName, out retval VARIANT_BOOL* Result)",
    "13 call FlashScannerEx3(in VARIANT_BOOL bFlashCoProcessor, in BSTR strBootFileName, in short "
    "iNumBytesToSendAtOneTime, out retval VARIANT_BOOL* Result)",
    "14 call FlashScannerEx2_KESTREL_BT(in VARIANT_BOOL bFlashCoProcessor, in BSTR strBootFileName, out retval "
    "VARIANT_BOOL* Result)",
    "20 call EnterFlashMode(out retval VARIANT_BOOL* Result)",
    "21 call EnterFlashModeEx(in VARIANT_BOOL bFlashCoProcessor, out retval VARIANT_BOOL* Result)",
    "22 call EnterFlashModeEx2(in VARIANT_BOOL bFlashCoProcessor, in BSTR strBootFileName, out retval VARIANT_BOOL* "
    "Result)",
    "23 call EnterFlashModeEx3(in VARIANT_BOOL bFlashCoProcessor, in VARIANT_BOOL bFlashCoProcessorDirect, in BSTR "
    "strBootStringName, out retval VARIANT_BOOL* Result)",
    "24 call ExitFlashMode(out retval VARIANT_BOOL* Result)",
    "25 call TestScannerComm(out retval VARIANT_BOOL* Result)",
    "26 call GetScannerID(out retval BSTR* Result)",
    "27 call GetScannerBaseNumber(out retval BSTR* Result)",
    "28 call GetFileID(out retval BSTR* Result)",
    "29 call GetFileBaseNumber(out retval BSTR* Result)",
    "30 call EraseSoftware(out retval VARIANT_BOOL* Result)",
    "31 call DownloadSoftware(out retval VARIANT_BOOL* Result)",
    "32 call DownloadTable(out retval VARIANT_BOOL* Result)",
    "33 call GetScannerID_6208(out retval BSTR* Result)",
    "40 call VerifyFile(in BSTR strFile, in out opt VARIANT_BOOL* SaveFile, out retval VARIANT_BOOL* Result)",
    "41 call VerifyFileEx(in BSTR strFile, in VARIANT_BOOL bFlashCoProcessor, in out opt VARIANT_BOOL* SaveFile, out "
    "retval VARIANT_BOOL* Result)",
    "42 call VerifyFileEx2(in BSTR strFile, in VARIANT_BOOL bFlashCoProcessor, in BSTR strFileIDtoLookFor, in out opt "
    "VARIANT_BOOL* SaveFile, out retval VARIANT_BOOL* Result)",
    "100 get LastErrorNumber(out retval long* Value)",
    "101 get LastErrorSource(out retval BSTR* Value)",
    "102 get LastErrorDescription(out retval BSTR* Value)",
    "103 get Interactive(out retval VARIANT_BOOL* Value)",
    "103 put Interactive(in VARIANT_BOOL Value)",
    "104 get History(out retval BSTR* Value)",
    "104 put History(in BSTR Value)",
    "105 get TrustedKeysFolder(out retval BSTR* Value)",
    "105 put TrustedKeysFolder(in BSTR Value)",
    "106 call AddTrustedKey(in BSTR strKeyFile)",
    "107 get RequireSignature(out retval VARIANT_BOOL* Value)",
    "107 put RequireSignature(in VARIANT_BOOL Value)",
    "108 get BootImagesFolder(out retval BSTR* Value)",
    "108 put BootImagesFolder(in BSTR Value)",
    "109 get AllowLegacySignatures(out retval VARIANT_BOOL* Value)",
    "109 put AllowLegacySignatures(in VARIANT_BOOL Value)",
};

// Events use the same "identifier kind name(parameters)" form that render produces. They are read
// from the dispatch interface itself, so no retval parameter appears, and progress identifiers 1
// to 8 come before the host-callback 100 series.
const char* const kPylonXEvents[] = {
    "1 call DownloadProgress(in float CurrentPercent)",
    "2 call BootDownloadProgress(in float CurrentPercent)",
    "3 call FileProgress(in float CurrentPercent)",
    "4 call FileVerifyProgress(in float CurrentPercent)",
    "5 call BootDownloadBegin()",
    "6 call BootDownloadComplete()",
    "7 call SoftwareDownloadBegin()",
    "8 call SoftwareDownloadComplete()",
    "100 call Message(in BSTR Text)",
    "101 call Question(in BSTR Text, in out VARIANT_BOOL* Answer)",
};

// The SiLabs control's public members in their interface order.
const char* const kQuvexSiLabs[] = {
    "1 get InternalMode(out retval VARIANT_BOOL* Value)",
    "1 put InternalMode(in VARIANT_BOOL Value)",
    "2 get UserMode(out retval VARIANT_BOOL* Value)",
    "2 put UserMode(in VARIANT_BOOL Value)",
    "3 get ScannerModel(out retval long* intScanner)",
    "3 put ScannerModel(in long intScanner)",
    "4 get ComPort(out retval short* New_ComPort)",
    "4 put ComPort(in short New_ComPort)",
    "5 call WriteBytes(in long ToWrite, in long NumBytes)",
    "6 call WriteBytesWithDelay(in long ToWrite, in long NumBytes)",
    "7 call FlashScannerEx2(in VARIANT_BOOL bFlashCoProcessor, in BSTR strBootFileName, out retval VARIANT_BOOL* Result)",
    "8 call FlashScannerEx3(in VARIANT_BOOL bFlashCoProcessor, in BSTR strBootFileName, in short "
    "iNumBytesToSendAtOneTime, out retval VARIANT_BOOL* Result)",
    "9 call DownloadSoftware(out retval VARIANT_BOOL* Result)",
    "10 call VerifyFileEx2(in BSTR strFile, in VARIANT_BOOL bFlashCoProcessor, in BSTR strFileIDtoLookFor, in out opt "
    "VARIANT_BOOL* SaveFile, out retval VARIANT_BOOL* Result)",
    "11 call Verify(in BSTR strFileName, out retval VARIANT_BOOL* Result)",
    "12 call OldVerify(in BSTR strFile)",
    "13 call GetByte(in long lngAddress, out retval unsigned char* Result)",
    "14 get BootFlashBaudRate(out retval long* lNewValue)",
    "14 put BootFlashBaudRate(in long lNewValue)",
    "15 get FileSize(out retval long* Value)",
    "100 get LastErrorNumber(out retval long* Value)",
    "101 get LastErrorSource(out retval BSTR* Value)",
    "102 get LastErrorDescription(out retval BSTR* Value)",
    "103 get Interactive(out retval VARIANT_BOOL* Value)",
    "103 put Interactive(in VARIANT_BOOL Value)",
    "109 get OutputFolder(out retval BSTR* Value)",
    "109 put OutputFolder(in BSTR Value)",
};

// Only the two host callbacks are listed. Any further event the library declares on this interface
// is reported against "(nothing)".
const char* const kQuvexSiLabsEvents[] = {
    "100 call Message(in BSTR Text)",
    "101 call Question(in BSTR Text, in out VARIANT_BOOL* Answer)",
};

// Spells a type the way the tables do. Pointers recurse, so a by-reference VARIANT_BOOL becomes
// "VARIANT_BOOL*" and a pointer to a pointer gets two stars.
std::string typeName(ITypeInfo* info, const TYPEDESC& t) {
    switch (t.vt) {
        case VT_PTR: return typeName(info, *t.lptdesc) + "*";
        case VT_BOOL: return "VARIANT_BOOL";
        case VT_BSTR: return "BSTR";
        case VT_I2: return "short";
        case VT_I4: return "long";
        case VT_INT: return "int";
        case VT_R4: return "float";
        case VT_UI1: return "unsigned char";
        case VT_VARIANT: return "VARIANT";
        case VT_VOID: return "void";
        case VT_HRESULT: return "HRESULT";
        case VT_USERDEFINED: {
            ITypeInfo* ref = nullptr;
            BSTR name = nullptr;
            std::string n = "?";
            // A user-defined type, such as the ScannerType enumeration, is named through its
            // referenced type info. If either lookup fails, the name stays "?", which then shows
            // up as a difference.
            if (SUCCEEDED(info->GetRefTypeInfo(t.hreftype, &ref)) &&
                SUCCEEDED(ref->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)))
                n = narrow(name);
            // This runs on both paths, since SysFreeString does nothing with a null string.
            SysFreeString(name);
            if (ref) ref->Release();
            return n;
        }
        // Any other variant type is written as "vt" followed by its number. An unexpected type
        // therefore still produces a readable mismatch instead of vanishing.
        default: return "vt" + std::to_string(t.vt);
    }
}

// One member as the tables write it.
std::string render(ITypeInfo* info, const FUNCDESC* f) {
    // GetNames fills the member's own name first, then its parameter names. At most 32 are read,
    // and count says how many slots were filled.
    BSTR names[32] = {};
    UINT count = 0;
    info->GetNames(f->memid, names, 32, &count);
    // Anything that is neither a getter nor a method is written "put", so property put and putref
    // both read the same way.
    const char* kind = f->invkind == INVOKE_PROPERTYGET ? "get" : f->invkind == INVOKE_FUNC ? "call" : "put";
    std::string s = std::to_string(f->memid) + " " + kind + " " + narrow(names[0]) + "(";
    for (SHORT i = 0; i < f->cParams; ++i) {
        const ELEMDESC& p = f->lprgelemdescParam[i];
        USHORT flags = p.paramdesc.wParamFlags;
        std::string attrs;
        if (flags & PARAMFLAG_FIN) attrs += "in ";
        if (flags & PARAMFLAG_FOUT) attrs += "out ";
        if (flags & PARAMFLAG_FRETVAL) attrs += "retval ";
        if (flags & PARAMFLAG_FOPT) attrs += "opt ";
        // A property setter's value has no name of its own in a type library but the one it was given.
        std::string name = (i + 1 < static_cast<SHORT>(count)) ? narrow(names[i + 1]) : "?";
        // Example: for "3 put UserMode(in VARIANT_BOOL Value)" the first parameter has only FIN
        // set and renders as "in VARIANT_BOOL Value". It gets no leading comma because i is 0.
        s += (i ? ", " : "") + attrs + typeName(info, p.tdesc) + " " + name;
    }
    // Only the count filled slots are freed. The remaining entries were never set and stay null
    // from the initializer.
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    return s + ")";
}

// Walks to the longer of the two lists, so an extra or absent member is shown against "(nothing)"
// instead of being skipped. Each differing position adds one failure. Example: 3 rendered members
// against a 2-entry table give a single report, for member 3.
void compare(const char* what, const std::vector<std::string>& got, const char* const* want, size_t n) {
    for (size_t i = 0; i < std::max(got.size(), n); ++i) {
        std::string g = i < got.size() ? got[i] : "(nothing)";
        std::string w = i < n ? want[i] : "(nothing)";
        if (g != w) {
            std::printf("%s member %zu:\n  type library: %s\n  expected:     %s\n", what, i + 1, g.c_str(), w.c_str());
            ++failures;
        }
    }
    // The count printed is the expected table's size, not the number of members the library holds.
    std::printf("%s: %zu members compared\n", what, n);
}

// Asks FindName for at most one match. found goes in as 1, the request size, and comes back as the
// number found, so 0 means the name is absent. The caller owns the returned reference and must
// Release it.
ITypeInfo* byName(ITypeLib* lib, const wchar_t* name) {
    ITypeInfo* info = nullptr;
    MEMBERID id = 0;
    USHORT found = 1;
    // FindName takes a writable buffer, so the constant name is copied first.
    std::wstring n = name;
    if (FAILED(lib->FindName(n.data(), 0, &info, &id, &found)) || found == 0) return nullptr;
    return info;
}

// Renders every function in the order of its index. An index whose description cannot be read is
// skipped, which shifts later members and shows as differences in compare.
std::vector<std::string> functions(ITypeInfo* info) {
    std::vector<std::string> out;
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    for (UINT i = 0; i < a->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        out.push_back(render(info, f));
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(a);
    return out;
}

// The vtable side of a dual interface: where [out, retval] and HRESULTs are visible.
std::vector<std::string> dualFunctions(ITypeLib* lib, const wchar_t* name) {
    // A dual interface found by name is its dispatch side. Index -1 of GetRefTypeOfImplType
    // reaches the paired vtable interface, whose members carry the out retval parameters the
    // tables expect.
    ITypeInfo* disp = byName(lib, name);
    // An interface that is not found yields an empty list, so every expected member is reported
    // against "(nothing)".
    if (!disp) return {};
    ITypeInfo* vt = nullptr;
    HREFTYPE ref = 0;
    if (SUCCEEDED(disp->GetRefTypeOfImplType(-1, &ref))) disp->GetRefTypeInfo(ref, &vt);
    // Without a vtable side, the dispatch interface's own functions are rendered instead.
    auto out = functions(vt ? vt : disp);
    if (vt) vt->Release();
    disp->Release();
    return out;
}

// Builds a one-line description of a coclass and compares it whole to want. The line says whether
// the class is flagged as a control, then lists each implemented interface with its default and
// source flags, for example "control, default IPylonX, default source IPylonXEvents".
void checkCoclass(ITypeLib* lib, const wchar_t* name, const std::string& want, const wchar_t* progId) {
    ITypeInfo* info = byName(lib, name);
    std::string got = "(missing)";
    CLSID clsid{};
    if (info) {
        TYPEATTR* a = nullptr;
        info->GetTypeAttr(&a);
        // The class identifier is kept for the ProgID check below.
        clsid = a->guid;
        got = (a->wTypeFlags & TYPEFLAG_FCONTROL) ? "control" : "not a control";
        // Interfaces are appended in implementation order, so want must name them in that same
        // order.
        for (UINT i = 0; i < a->cImplTypes; ++i) {
            HREFTYPE ref = 0;
            INT flags = 0;
            ITypeInfo* impl = nullptr;
            BSTR implName = nullptr;
            info->GetRefTypeOfImplType(i, &ref);
            info->GetImplTypeFlags(i, &flags);
            info->GetRefTypeInfo(ref, &impl);
            impl->GetDocumentation(MEMBERID_NIL, &implName, nullptr, nullptr, nullptr);
            got += std::string(", ") + ((flags & IMPLTYPEFLAG_FDEFAULT) ? "default " : "") +
                   ((flags & IMPLTYPEFLAG_FSOURCE) ? "source " : "") + narrow(implName);
            SysFreeString(implName);
            impl->Release();
        }
        info->ReleaseTypeAttr(a);
        info->Release();
    }
    if (got != want) {
        std::printf("coclass %ls: %s, expected %s\n", name, got.c_str(), want.c_str());
        ++failures;
    }
    // Both the version-independent ProgID and its ".1" form must resolve to the class read above.
    // Each one that does not adds a separate failure.
    for (std::wstring p : {std::wstring(progId), std::wstring(progId) + L".1"}) {
        if (testhost::clsidOf(p.c_str()) != clsid) {
            std::printf("ProgID %ls does not name the class %ls\n", p.c_str(), name);
            ++failures;
        }
    }
}

}  // namespace

// Runs every check in turn, adding to the shared failures counter instead of stopping at the first
// difference. Only a failed library load ends the run early.
int wmain() {
    // Declared first, so it is destroyed after every interface below has been released.
    testhost::Apartment com;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL, &lib);
    if (FAILED(hr)) {
        std::printf("LoadRegTypeLib: %s\n", testhost::hex(hr).c_str());
        return 1;
    }
    BSTR libName = nullptr;
    // Index -1 asks for the library's own documentation rather than one of its types.
    lib->GetDocumentation(-1, &libName, nullptr, nullptr, nullptr);
    if (narrow(libName) != "Vantor") {
        std::printf("library name %s, expected Vantor\n", narrow(libName).c_str());
        ++failures;
    }
    SysFreeString(libName);

    std::vector<std::string> values;
    if (ITypeInfo* e = byName(lib, L"ScannerType")) {
        TYPEATTR* a = nullptr;
        e->GetTypeAttr(&a);
        // Constants are read in declaration order, which must match the order of kScannerType.
        for (UINT i = 0; i < a->cVars; ++i) {
            VARDESC* v = nullptr;
            e->GetVarDesc(i, &v);
            BSTR n = nullptr;
            UINT got = 0;
            e->GetNames(v->memid, &n, 1, &got);
            VARIANT value;
            VariantInit(&value);
            // A constant may be stored in any integer variant type, and converting to VT_I4 gives
            // one spelling. For example, a constant held as VT_I2 with value 22 still renders as
            // "=22".
            VariantChangeType(&value, v->lpvarValue, 0, VT_I4);
            values.push_back(narrow(n) + "=" + std::to_string(V_I4(&value)));
            SysFreeString(n);
            e->ReleaseVarDesc(v);
        }
        e->ReleaseTypeAttr(a);
        e->Release();
    }
    // If ScannerType is not found, values stays empty and every expected entry is reported against
    // "(nothing)".
    compare("ScannerType", values, kScannerType, std::size(kScannerType));
    compare("IPylonX", dualFunctions(lib, L"IPylonX"), kPylonX, std::size(kPylonX));
    compare("IQuvexSiLabs", dualFunctions(lib, L"IQuvexSiLabs"), kQuvexSiLabs, std::size(kQuvexSiLabs));
    // Pairs each event interface's name with its table so one loop checks both.
    struct Events {
        const wchar_t* name;
        const char* const* table;
        size_t n;
    };
    for (const Events& ev : {Events{L"IPylonXEvents", kPylonXEvents, std::size(kPylonXEvents)},
                             Events{L"IQuvexSiLabsEvents", kQuvexSiLabsEvents, std::size(kQuvexSiLabsEvents)}}) {
        ITypeInfo* info = byName(lib, ev.name);
        // Events are dispatch-only interfaces, so they are read with functions directly rather
        // than dualFunctions.
        std::vector<std::string> got = info ? functions(info) : std::vector<std::string>{};
        if (info) info->Release();
        compare(narrow(ev.name).c_str(), got, ev.table, ev.n);
    }
    checkCoclass(lib, L"PylonX", "control, default IPylonX, default source IPylonXEvents", L"Vantor.PylonX");
    checkCoclass(lib, L"QuvexSiLabs", "control, default IQuvexSiLabs, default source IQuvexSiLabsEvents",
                 L"Vantor.QuvexSiLabs");
    lib->Release();
    std::printf("type library: %d differences\n", failures);
    // The exit status is 1 whenever any check, from any section, found a difference.
    return failures ? 1 : 0;
}
