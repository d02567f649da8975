#pragma once

// The functions of array<T> whose work grows with the arrays, on the library add-on's class, done
// in chunks as ScriptNativeWork.h says: arrays are made, resized, copied, filled, searched and
// released a chunk of elements at a time (the add-on did each in one go, unchecked). A function
// that stops leaves the array valid: as long as it got (a resize), with the elements it got to (a
// copy, an insertion, a removal), or, released, kept with what it still holds for the script's
// release. A factory that raised or stopped returns no array.

#include <angelscript.h>

namespace AngelScript {
class CScriptArray;
}

namespace Corvel::AngelScriptEngine {

// The factories.
AngelScript::CScriptArray* MakeArray(AngelScript::asITypeInfo* type);
AngelScript::CScriptArray* MakeArrayOfLength(AngelScript::asITypeInfo* type, AngelScript::asUINT length);
AngelScript::CScriptArray* MakeArrayOfValue(AngelScript::asITypeInfo* type, AngelScript::asUINT length, void* value);
AngelScript::CScriptArray* MakeArrayFromList(AngelScript::asITypeInfo* type, void* list);

// Lets go of a reference to array (its release behaviour): the last one releases the elements a
// chunk at a time. Native functions let go of the arrays they made with it.
void ReleaseScriptArray(AngelScript::CScriptArray* array);

// The methods, the array last.
void ResizeArray(AngelScript::asUINT length, AngelScript::CScriptArray* array);
void ReserveArray(AngelScript::asUINT length, AngelScript::CScriptArray* array);
AngelScript::CScriptArray& AssignArray(const AngelScript::CScriptArray& other, AngelScript::CScriptArray* array);
void InsertValueAt(AngelScript::asUINT index, void* value, AngelScript::CScriptArray* array);
void InsertValueLast(void* value, AngelScript::CScriptArray* array);
void InsertArrayAt(AngelScript::asUINT index, const AngelScript::CScriptArray& other, AngelScript::CScriptArray* array);
void RemoveElementAt(AngelScript::asUINT index, AngelScript::CScriptArray* array);
void RemoveElementRange(AngelScript::asUINT start, AngelScript::asUINT count, AngelScript::CScriptArray* array);
void ReverseArray(AngelScript::CScriptArray* array);

// The searches (ScriptArraySearch.cpp): as the add-on's, except that an exception raised by an
// element's opEquals or opCmp ends the search and reaches the script (the add-on let it pass as
// "not equal").
int FindInArray(void* value, const AngelScript::CScriptArray* array);
int FindInArrayFrom(AngelScript::asUINT startAt, void* value, const AngelScript::CScriptArray* array);
int FindReferenceInArray(void* reference, const AngelScript::CScriptArray* array);
int FindReferenceInArrayFrom(AngelScript::asUINT startAt, void* reference, const AngelScript::CScriptArray* array);
bool ArraysEqual(const AngelScript::CScriptArray& other, const AngelScript::CScriptArray* array);

} // namespace Corvel::AngelScriptEngine
