#pragma once

// A function built from a formula together with its named parameters, which the owner binds later:
// plain identifiers to values, one-argument calls to functions, two-argument calls to binary
// functions. Binding writes into the function without a lock: bind where it is evaluated.

#include "core/containers/Containers.h"
#include "core/text/Hash.h"
#include "math/Combinations.h"
#include "math/Constants.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace Corvel::Math {

template <class T>
class TIParametrizedFunction {
public:
    // The built function; it stays owned by this object.
    virtual T* GetFunction() const = 0;
    // Each returns false when the name is not a parameter of that kind (a null name included).
    virtual bool SetConstantParameter(const char* name, double value) = 0;
    virtual bool SetFunctionParameter(const char* name, const IFunction& function) = 0;
    virtual bool SetBinaryFunctionParameter(const char* name, const IBinaryFunction& function) = 0;
    // New iterators over the names, each once; the caller deletes them, the names stay ours.
    virtual Containers::IConstValueIterator<const char*>* GetConstantParameterNames() const = 0;
    virtual Containers::IConstValueIterator<const char*>* GetFunctionParameterNames() const = 0;
    virtual Containers::IConstValueIterator<const char*>* GetBinaryFunctionParameterNames() const = 0;
    virtual ~TIParametrizedFunction() = default;
};

// The constant class that stands for a named value in a function of kind T.
template <class T>
using TConstantParameterOf = std::conditional_t<
    std::is_same_v<T, IConstant>, CConstant,
    std::conditional_t<std::is_same_v<T, IFunction>, CConstantFunction, CConstantBinaryFunction>>;

} // namespace Corvel::Math

template <class T>
class TParametrizedFunction : public Corvel::Math::TIParametrizedFunction<T> {
public:
    using CConstantParameter = Corvel::Math::TConstantParameterOf<T>;

    TParametrizedFunction() = default;
    TParametrizedFunction(const TParametrizedFunction&) = delete;
    TParametrizedFunction& operator=(const TParametrizedFunction&) = delete;
    // The listed parameters are nodes of the function: only the function is destroyed.
    ~TParametrizedFunction() override { delete m_function; }

    // Holds function (owned), destroying the previous one.
    virtual void SetFunction(T* function)
    {
        if (m_function != function)
            delete m_function;
        m_function = function;
    }

    // Lists a parameter object under name; the object stays owned by the function tree.
    void AddConstantParameter(const char* name, CConstantParameter* parameter)
    {
        m_constants.Add(name, parameter);
    }
    void AddFunctionParameter(const char* name, Corvel::Math::CFunctionProxy* parameter)
    {
        m_functions.Add(name, parameter);
    }
    void AddBinaryFunctionParameter(const char* name, Corvel::Math::CBinaryFunctionProxy* parameter)
    {
        m_binaryFunctions.Add(name, parameter);
    }

    T* GetFunction() const override { return m_function; }

    bool SetConstantParameter(const char* name, double value) override
    {
        const auto* list = m_constants.Find(name);
        if (!list)
            return false;
        for (CConstantParameter* parameter : *list)
            parameter->SetValue(value);
        return true;
    }

    bool SetFunctionParameter(const char* name, const Corvel::Math::IFunction& function) override
    {
        return BindProxies(m_functions.Find(name), function);
    }

    bool SetBinaryFunctionParameter(const char* name, const Corvel::Math::IBinaryFunction& function) override
    {
        return BindProxies(m_binaryFunctions.Find(name), function);
    }

    Corvel::Containers::IConstValueIterator<const char*>* GetConstantParameterNames() const override
    {
        return m_constants.CreateNamesIterator();
    }
    Corvel::Containers::IConstValueIterator<const char*>* GetFunctionParameterNames() const override
    {
        return m_functions.CreateNamesIterator();
    }
    Corvel::Containers::IConstValueIterator<const char*>* GetBinaryFunctionParameterNames() const override
    {
        return m_binaryFunctions.CreateNamesIterator();
    }

private:
    // Name -> every occurrence of the name; the map owns copies of the names.
    template <class P>
    class TParameterDictionary {
    public:
        struct SEntry {
            std::unique_ptr<char[]> name;
            std::vector<P*> list;
        };
        using Map = Corvel::Core::TCharKeyMap<SEntry>;

        TParameterDictionary() : m_map(4) { m_map.max_load_factor(1.0f); }

        void Add(const char* name, P* parameter)
        {
            auto found = m_map.find(name);
            if (found == m_map.end()) {
                const size_t length = std::strlen(name);
                auto copy = std::make_unique<char[]>(length + 1);
                std::memcpy(copy.get(), name, length + 1);
                const char* key = copy.get();
                found = m_map.emplace(key, SEntry{std::move(copy), {}}).first;
            }
            found->second.list.push_back(parameter);
        }

        const std::vector<P*>* Find(const char* name) const
        {
            if (!name)
                return nullptr;
            const auto found = m_map.find(name);
            if (found == m_map.end() || found->second.list.empty())
                return nullptr;
            return &found->second.list;
        }

        Corvel::Containers::IConstValueIterator<const char*>* CreateNamesIterator() const
        {
            return new Corvel::Containers::TStdConstValueIterator<const char*, Map, Corvel::Containers::CFirstAdapt>(m_map);
        }

    private:
        Map m_map;
    };

    // One clone of function for all proxies of the name: the first owns it, the others borrow it.
    template <class P, class F>
    static bool BindProxies(const std::vector<P*>* proxies, const F& function)
    {
        if (!proxies)
            return false;
        F* clone = function.Clone();
        int mode = 1;
        for (P* proxy : *proxies) {
            proxy->GetValueHolder().Set(clone, mode);
            mode = 0;
        }
        return true;
    }

    TParameterDictionary<CConstantParameter> m_constants;
    TParameterDictionary<Corvel::Math::CFunctionProxy> m_functions;
    TParameterDictionary<Corvel::Math::CBinaryFunctionProxy> m_binaryFunctions;
    T* m_function = nullptr;
};
