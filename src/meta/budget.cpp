// Property budget: the allowance of a stream and taking units from it.
#include "meta/budget.h"

namespace tj {

u64 PropertyBudgetFor(u32 fileSize) {
    if (fileSize == 0 || fileSize == kUnknownPosition) return kBudgetBase;
    return kBudgetBase + kBudgetPerByte * fileSize;
}

bool TakeBudget(StreamRec* s, u64 units) {
    const u64 spent = SpentUnits(s);
    const u64 budget = s->propertyBudget;
    if (spent >= budget || budget - spent < units) {
        SetSpentUnits(s, budget);
        return false;
    }
    SetSpentUnits(s, spent + units);
    return true;
}

}  // namespace tj
