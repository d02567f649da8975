/*
 * Emits x86-64 code, through Xbyak, for the bytecode that jumps, tests, compares, computes and
 * converts. TranslateArithmetic takes one instruction at a time, works in scratch registers and
 * leaves the result in a frame variable, in the value register or at the address that register
 * holds. Comparisons leave -1, 0 or 1 in the value register, and the tests and conditional jumps
 * read that number's sign, so the two sides must agree. Divisions the machine has to handle branch
 * to FaultPath before they write a result. A false return means the instruction was not translated
 * here.
 */
#include "scripting/jit/ScriptJITTranslator.h"

#include "scripting/jit/ScriptJITBytecode.h"

#include <cmath>
#include <cstdint>

namespace Corvel::AngelScriptEngine {

using namespace AngelScript;

// valueRegister = (a > b) - (a < b) as the machine's comparisons leave it (only its low 32 bits).
void CFunctionTranslator::StoreComparison(bool isSigned)
{
    // Needs the flags of a cmp emitted just before. Both setcc come ahead of the sub, which
    // overwrites the flags. For a = 3 and b = 7, cl is 0 and dl is 1, so ecx becomes -1. The
    // signed and unsigned conditions differ once the top bit is set: 0xFFFFFFFF against 1 gives -1
    // signed and 1 unsigned.
    if (isSigned) {
        setg(cl);
        setl(dl);
    } else {
        seta(cl);
        setb(dl);
    }
    movzx(ecx, cl);
    movzx(edx, dl);
    sub(ecx, edx);
    SetValueLow(rcx);
}

// The same for floating point after ucomis: equal 0, less -1, greater or unordered 1.
void CFunctionTranslator::StoreFloatComparison()
{
    Xbyak::Label done;
    Xbyak::Label equal;
    // Loaded with mov because it leaves the flags of ucomis alone; the usual xor idiom for
    // clearing a register would destroy them.
    mov(ecx, 1);
    // An unordered result sets the parity, zero and carry flags together, so this jump must come
    // before je, or a NaN would count as equal. It leaves with the 1 already in ecx.
    jp(done);
    je(equal);
    ja(done);
    mov(ecx, -1);
    jmp(done);
    L(equal);
    xor_(ecx, ecx);
    L(done);
    SetValueLow(rcx);
}

// valueRegister = condition ? 1 : 0 over all its 8 bytes, after a test of its low 32 bits.
template <typename SetCondition>
void CFunctionTranslator::StoreTest(SetCondition set)
{
    mov(eax, kValue.cvt32());
    // The setter passed in emits one setcc on al, which has to follow this test directly while its
    // flags are still valid.
    test(eax, eax);
    set();
    // Writing eax also clears the upper half of rax, so the store below defines all 8 bytes, and a
    // later jump reads the same truth value whether it looks at one byte or at four.
    movzx(eax, al);
    mov(kValue, rax);
}

// Jumps, tests, comparisons, arithmetic and conversions: the machine's instructions on variables
// of the frame and the value register.
bool CFunctionTranslator::TranslateArithmetic(const asDWORD* bc)
{
    auto branchTo = [&](int relative) { return LabelAt(bc, relative); };

    switch (OpOf(bc)) {
    // Jumps and tests.
    case asBC_JMP:
        // The stored offset counts from the next instruction and a jump is two dwords long, hence
        // the 2: offset 0 reaches the following instruction, and -2 the jump itself.
        if (!branchTo(2 + static_cast<int>(DwordArg(bc))))
            return false;
        jmp(*branchTo(2 + static_cast<int>(DwordArg(bc))));
        return true;
    case asBC_JZ:
    case asBC_JNZ:
    case asBC_JS:
    case asBC_JNS:
    case asBC_JP:
    case asBC_JNP:
    case asBC_JLowZ:
    case asBC_JLowNZ: {
        const Xbyak::Label* found = branchTo(2 + static_cast<int>(DwordArg(bc)));
        if (!found)
            return false;
        const Xbyak::Label& target = *found;
        const asEBCInstr op = OpOf(bc);
        // The two low variants look at one byte only: a value register of 0x100 is zero for JLowZ
        // but not for JZ.
        if (op == asBC_JLowZ || op == asBC_JLowNZ)
            test(kValue.cvt8(), kValue.cvt8());
        else
            test(kValue.cvt32(), kValue.cvt32());
        // test clears the overflow flag, so the signed conditions here compare the value with
        // zero: after a comparison that left -1, JS and JNP jump while JNS and JP fall through.
        switch (op) {
        case asBC_JZ:
        case asBC_JLowZ: je(target); break;
        case asBC_JNZ:
        case asBC_JLowNZ: jne(target); break;
        case asBC_JS: jl(target); break;
        case asBC_JNS: jge(target); break;
        case asBC_JP: jg(target); break;
        default: jle(target); break;
        }
        return true;
    }
    // These six turn a three-way result into a boolean. After comparing 3 with 7 the register
    // holds -1, so TS, TNZ and TNP write 1 and the other three write 0.
    case asBC_TZ: StoreTest([&] { setz(al); }); return true;
    case asBC_TNZ: StoreTest([&] { setnz(al); }); return true;
    case asBC_TS: StoreTest([&] { sets(al); }); return true;
    case asBC_TNS: StoreTest([&] { setns(al); }); return true;
    case asBC_TP: StoreTest([&] { setg(al); }); return true;
    case asBC_TNP: StoreTest([&] { setle(al); }); return true;
    case asBC_NOT:
        // Reads one byte but writes four, so whatever lay in the upper bytes of the variable is
        // gone and the result is exactly 0 or 1.
        cmp(Var(bc, 0, 1), 0);
        sete(al);
        movzx(eax, al);
        mov(Var(bc, 0, 4), eax);
        return true;

    // Comparisons.
    case asBC_CMPi:
    case asBC_CMPu:
        mov(eax, Var(bc, 0, 4));
        cmp(eax, Var(bc, 1, 4));
        StoreComparison(OpOf(bc) == asBC_CMPi);
        return true;
    case asBC_CMPIi:
    case asBC_CMPIu:
        mov(eax, Var(bc, 0, 4));
        // The same cmp serves both forms, since signedness matters only to the setcc that follows:
        // the constant 0xFFFFFFFF counts as -1 for CMPIi and as 4294967295 for CMPIu.
        cmp(eax, imm(static_cast<std::int32_t>(DwordArg(bc))));
        StoreComparison(OpOf(bc) == asBC_CMPIi);
        return true;
    case asBC_CMPi64:
    case asBC_CMPu64:
        mov(rax, Var(bc, 0, 8));
        cmp(rax, Var(bc, 1, 8));
        StoreComparison(OpOf(bc) == asBC_CMPi64);
        return true;
    case asBC_CmpPtr:
        mov(rax, Var(bc, 0, 8));
        cmp(rax, Var(bc, 1, 8));
        StoreComparison(false);
        return true;
    case asBC_CMPd:
        movsd(xmm0, Var(bc, 0, 8));
        ucomisd(xmm0, Var(bc, 1, 8));
        StoreFloatComparison();
        return true;
    case asBC_CMPf:
        movss(xmm0, Var(bc, 0, 4));
        ucomiss(xmm0, Var(bc, 1, 4));
        StoreFloatComparison();
        return true;
    case asBC_CMPIf:
        movss(xmm0, Var(bc, 0, 4));
        // SSE has no immediate operands, so the constant's bits travel through eax unconverted.
        mov(eax, imm(DwordArg(bc)));
        movd(xmm1, eax);
        ucomiss(xmm0, xmm1);
        StoreFloatComparison();
        return true;

    // Integer arithmetic (32-bit registers wrap as the machine's ints do on this processor).
    case asBC_NEGi:
        neg(Var(bc, 0, 4));
        return true;
    case asBC_NEGi64:
        neg(Var(bc, 0, 8));
        return true;
    case asBC_BNOT:
        not_(Var(bc, 0, 4));
        return true;
    case asBC_BNOT64:
        not_(Var(bc, 0, 8));
        return true;
    case asBC_IncVi:
        add(Var(bc, 0, 4), 1);
        return true;
    case asBC_DecVi:
        sub(Var(bc, 0, 4), 1);
        return true;
    case asBC_INCi8:
    case asBC_DECi8:
    case asBC_INCi16:
    case asBC_DECi16:
    case asBC_INCi:
    case asBC_DECi:
    case asBC_INCi64:
    case asBC_DECi64: {
        const asEBCInstr op = OpOf(bc);
        // The width has to match the operand, so that a carry stays inside it: INCi8 on 0xFF gives
        // 0 and leaves the neighbouring byte alone.
        const std::uint32_t size = (op == asBC_INCi8 || op == asBC_DECi8)     ? 1
                                   : (op == asBC_INCi16 || op == asBC_DECi16) ? 2
                                   : (op == asBC_INCi || op == asBC_DECi)     ? 4
                                                                              : 8;
        const bool increment = op == asBC_INCi8 || op == asBC_INCi16 || op == asBC_INCi || op == asBC_INCi64;
        // Here the value register holds the address of the operand, not a number.
        mov(rax, kValue);
        if (increment)
            add(Sized(size, rax), 1);
        else
            sub(Sized(size, rax), 1);
        return true;
    }
    case asBC_ADDi:
    case asBC_SUBi:
    case asBC_MULi:
    case asBC_BAND:
    case asBC_BOR:
    case asBC_BXOR:
        // The result is stored only after both sources have been read, so the destination may be
        // the same variable as either of them, as in c = a - c.
        mov(eax, Var(bc, 1, 4));
        switch (OpOf(bc)) {
        case asBC_ADDi: add(eax, Var(bc, 2, 4)); break;
        case asBC_SUBi: sub(eax, Var(bc, 2, 4)); break;
        // The low 32 bits of a product are the same for signed and unsigned operands, so one imul
        // covers both.
        case asBC_MULi: imul(eax, Var(bc, 2, 4)); break;
        case asBC_BAND: and_(eax, Var(bc, 2, 4)); break;
        case asBC_BOR: or_(eax, Var(bc, 2, 4)); break;
        default: xor_(eax, Var(bc, 2, 4)); break;
        }
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_ADDi64:
    case asBC_SUBi64:
    case asBC_MULi64:
    case asBC_BAND64:
    case asBC_BOR64:
    case asBC_BXOR64:
        mov(rax, Var(bc, 1, 8));
        switch (OpOf(bc)) {
        case asBC_ADDi64: add(rax, Var(bc, 2, 8)); break;
        case asBC_SUBi64: sub(rax, Var(bc, 2, 8)); break;
        case asBC_MULi64: imul(rax, Var(bc, 2, 8)); break;
        case asBC_BAND64: and_(rax, Var(bc, 2, 8)); break;
        case asBC_BOR64: or_(rax, Var(bc, 2, 8)); break;
        default: xor_(rax, Var(bc, 2, 8)); break;
        }
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_BSLL:
    case asBC_BSRL:
    case asBC_BSRA:
        mov(eax, Var(bc, 1, 4));
        // A variable shift takes its count from cl, and the processor uses only the low 5 bits for
        // 32-bit operands: a count of 33 shifts by 1.
        mov(ecx, Var(bc, 2, 4));
        if (OpOf(bc) == asBC_BSLL)
            shl(eax, cl);
        else if (OpOf(bc) == asBC_BSRL)
            shr(eax, cl);
        else
            sar(eax, cl);
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_BSLL64:
    case asBC_BSRL64:
    case asBC_BSRA64:
        mov(rax, Var(bc, 1, 8));
        // The count is a 4-byte variable even though the value has 8 bytes. With 64-bit operands
        // the low 6 bits count, so 65 shifts by 1.
        mov(ecx, Var(bc, 2, 4));
        if (OpOf(bc) == asBC_BSLL64)
            shl(rax, cl);
        else if (OpOf(bc) == asBC_BSRL64)
            shr(rax, cl);
        else
            sar(rax, cl);
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_ADDIi:
    case asBC_SUBIi:
    case asBC_MULIi: {
        const auto constant = static_cast<std::int32_t>(DwordArg(bc, 2));
        mov(eax, Var(bc, 1, 4));
        if (OpOf(bc) == asBC_ADDIi)
            add(eax, imm(constant));
        else if (OpOf(bc) == asBC_SUBIi)
            sub(eax, imm(constant));
        else
            imul(eax, eax, imm(constant));
        mov(Var(bc, 0, 4), eax);
        return true;
    }
    case asBC_DIVi:
    case asBC_MODi:
    case asBC_DIVu:
    case asBC_MODu: {
        // A zero divisor, and -1 (the one overflowing signed case), go to the machine, which
        // raises or computes them itself.
        const asEBCInstr op = OpOf(bc);
        const bool isSigned = op == asBC_DIVi || op == asBC_MODi;
        mov(ecx, Var(bc, 2, 4));
        test(ecx, ecx);
        // Leaves before the destination is written, so the machine finds the operands of this
        // instruction unchanged.
        jz(FaultPath(bc));
        if (isSigned) {
            // idiv would trap on -2147483648 / -1, whose quotient 2147483648 does not fit in 32
            // bits. Testing the divisor alone sends every division by -1 away, whatever the
            // dividend.
            cmp(ecx, -1);
            je(FaultPath(bc));
        }
        mov(eax, Var(bc, 1, 4));
        if (isSigned) {
            // The dividend is the pair edx:eax, so edx must carry the sign here and be zero in the
            // unsigned branch; a stale edx would give a wrong quotient or a trap. For -7 and 2,
            // eax becomes -3 and edx -1, so a remainder takes the sign of the dividend.
            cdq();
            idiv(ecx);
        } else {
            xor_(edx, edx);
            div(ecx);
        }
        mov(Var(bc, 0, 4), (op == asBC_DIVi || op == asBC_DIVu) ? eax : edx);
        return true;
    }
    case asBC_DIVi64:
    case asBC_MODi64:
    case asBC_DIVu64:
    case asBC_MODu64: {
        const asEBCInstr op = OpOf(bc);
        const bool isSigned = op == asBC_DIVi64 || op == asBC_MODi64;
        mov(rcx, Var(bc, 2, 8));
        test(rcx, rcx);
        jz(FaultPath(bc));
        if (isSigned) {
            cmp(rcx, -1);
            je(FaultPath(bc));
        }
        mov(rax, Var(bc, 1, 8));
        if (isSigned) {
            cqo();
            idiv(rcx);
        } else {
            // Clearing edx clears all of rdx, as a 32-bit write zeroes the upper half.
            xor_(edx, edx);
            div(rcx);
        }
        mov(Var(bc, 0, 8), (op == asBC_DIVi64 || op == asBC_DIVu64) ? rax : rdx);
        return true;
    }

    // Floating point, in the machine's order of operations and precision.
    case asBC_NEGd:
        mov(rax, Var(bc, 0, 8));
        // Flips only the sign bit, so 0.0 becomes -0.0, which subtracting from zero would not
        // give. It goes through a register because a 64-bit mask does not fit an immediate
        // operand.
        btc(rax, 63);
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_NEGf:
        xor_(Var(bc, 0, 4), imm(static_cast<std::int32_t>(0x80000000u)));
        return true;
    case asBC_ADDd:
    case asBC_SUBd:
    case asBC_MULd:
        movsd(xmm0, Var(bc, 1, 8));
        if (OpOf(bc) == asBC_ADDd)
            addsd(xmm0, Var(bc, 2, 8));
        else if (OpOf(bc) == asBC_SUBd)
            subsd(xmm0, Var(bc, 2, 8));
        else
            mulsd(xmm0, Var(bc, 2, 8));
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_ADDf:
    case asBC_SUBf:
    case asBC_MULf:
        movss(xmm0, Var(bc, 1, 4));
        if (OpOf(bc) == asBC_ADDf)
            addss(xmm0, Var(bc, 2, 4));
        else if (OpOf(bc) == asBC_SUBf)
            subss(xmm0, Var(bc, 2, 4));
        else
            mulss(xmm0, Var(bc, 2, 4));
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_DIVd:
    case asBC_MODd:
        // Division by zero (either sign) is the machine's exception.
        movsd(xmm1, Var(bc, 2, 8));
        xorpd(xmm2, xmm2);
        ucomisd(xmm1, xmm2);
        // -0.0 compares equal to the +0.0 in xmm2, so one test covers both. A NaN divisor sets the
        // zero flag as well, so that flag alone does not prove a zero.
        JumpIfZero(FaultPath(bc));
        movsd(xmm0, Var(bc, 1, 8));
        if (OpOf(bc) == asBC_DIVd) {
            divsd(xmm0, xmm1);
        } else {
            // The operands already sit in xmm0 and xmm1, where the x64 calling conventions expect
            // the first two doubles, and the result returns in xmm0. As a real call, it may
            // overwrite any caller-saved register.
            CallAbsolute(reinterpret_cast<const void*>(static_cast<double (*)(double, double)>(std::fmod)));
        }
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_DIVf:
        movss(xmm1, Var(bc, 2, 4));
        xorps(xmm2, xmm2);
        ucomiss(xmm1, xmm2);
        JumpIfZero(FaultPath(bc));
        movss(xmm0, Var(bc, 1, 4));
        divss(xmm0, xmm1);
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_ADDIf:
    case asBC_SUBIf:
    case asBC_MULIf:
        movss(xmm0, Var(bc, 1, 4));
        mov(eax, imm(DwordArg(bc, 2)));
        movd(xmm1, eax);
        if (OpOf(bc) == asBC_ADDIf)
            addss(xmm0, xmm1);
        else if (OpOf(bc) == asBC_SUBIf)
            subss(xmm0, xmm1);
        else
            mulss(xmm0, xmm1);
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_INCd:
    case asBC_DECd:
        mov(rax, kValue);
        movsd(xmm0, qword[rax]);
        // The bits of 1.0 as a double; the float case below uses those of 1.0f.
        mov(rcx, imm(0x3FF0000000000000ull));
        movq(xmm1, rcx);
        if (OpOf(bc) == asBC_INCd)
            addsd(xmm0, xmm1);
        else
            subsd(xmm0, xmm1);
        movsd(qword[rax], xmm0);
        return true;
    case asBC_INCf:
    case asBC_DECf:
        mov(rax, kValue);
        movss(xmm0, dword[rax]);
        mov(ecx, imm(0x3F800000u));
        movd(xmm1, ecx);
        if (OpOf(bc) == asBC_INCf)
            addss(xmm0, xmm1);
        else
            subss(xmm0, xmm1);
        movss(dword[rax], xmm0);
        return true;

    // Conversions.
    case asBC_iTOd:
        // Conversions between 4 and 8 bytes read argument 1 and write argument 0; the others
        // convert a single variable in place.
        cvtsi2sd(xmm0, Var(bc, 1, 4));
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_uTOd:
        mov(eax, Var(bc, 1, 4));
        // Loading eax cleared the upper half of rax, so the signed 64-bit conversion sees a
        // non-negative number: 4294967295 stays that and does not turn into -1.0.
        cvtsi2sd(xmm0, rax);
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_i64TOd:
        // From a register: Xbyak sizes a memory source of cvtsi2sd at 32 bits.
        mov(rax, Var(bc, 0, 8));
        cvtsi2sd(xmm0, rax);
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_dTOi:
    case asBC_dTOu:
        // The truncating form ignores the current rounding mode: 2.9 gives 2 and -2.9 gives -2.
        cvttsd2si(eax, Var(bc, 1, 8));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_dTOi64:
    case asBC_dTOu64:
        cvttsd2si(rax, Var(bc, 0, 8));
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_dTOf:
        cvtsd2ss(xmm0, Var(bc, 1, 8));
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_fTOd:
        cvtss2sd(xmm0, Var(bc, 1, 4));
        movsd(Var(bc, 0, 8), xmm0);
        return true;
    case asBC_iTOf:
        cvtsi2ss(xmm0, Var(bc, 0, 4));
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_uTOf:
        mov(eax, Var(bc, 0, 4));
        // Uses the full rax for the same reason as uTOd, and goes straight to float, so the value
        // is rounded once.
        cvtsi2ss(xmm0, rax);
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_fTOi:
    case asBC_fTOu:
        cvttss2si(eax, Var(bc, 0, 4));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_i64TOf:
        mov(rax, Var(bc, 1, 8));
        cvtsi2ss(xmm0, rax);
        movss(Var(bc, 0, 4), xmm0);
        return true;
    case asBC_fTOi64:
    case asBC_fTOu64:
        cvttss2si(rax, Var(bc, 1, 4));
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_sbTOi:
        // Sign extension against the zero extension of ubTOi: the byte 0x80 becomes -128 here and
        // 128 there.
        movsx(eax, Var(bc, 0, 1));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_swTOi:
        movsx(eax, Var(bc, 0, 2));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_ubTOi:
        movzx(eax, Var(bc, 0, 1));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_uwTOi:
        movzx(eax, Var(bc, 0, 2));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_iTOb:
        // Keeps the low byte and zeroes the other three, so 0x1FF becomes 0xFF.
        and_(Var(bc, 0, 4), imm(0xFF));
        return true;
    case asBC_iTOw:
        and_(Var(bc, 0, 4), imm(0xFFFF));
        return true;
    case asBC_i64TOi:
        // Reading four bytes of the 8-byte source takes its low half, as the processor is
        // little-endian.
        mov(eax, Var(bc, 1, 4));
        mov(Var(bc, 0, 4), eax);
        return true;
    case asBC_iTOi64:
        movsxd(rax, Var(bc, 1, 4));
        mov(Var(bc, 0, 8), rax);
        return true;
    case asBC_uTOi64:
        mov(eax, Var(bc, 1, 4));
        // The upper half of rax is zero after the 32-bit load, so 0xFFFFFFFF widens to 4294967295,
        // where iTOi64 would give -1.
        mov(Var(bc, 0, 8), rax);
        return true;

    default:
        return false;
    }
}

} // namespace Corvel::AngelScriptEngine
