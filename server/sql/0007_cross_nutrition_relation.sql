-- A trainer may see which nutritionist serves a client (the active, sharing nutrition
-- relation) only while the client shares data between its professionals: the same rule
-- that already lets the trainer read that client's meal plans and the nutritionist's name.
-- Without it the trainer's client-detail screen could never find the nutritionist.

create policy professional_clients_select_cross_nutrition on public.professional_clients
  for select to authenticated
  using (service_type = 'nutrition' and status = 'active' and share_cross_data
         and private.shares_meal_plans_with((select auth.uid()), client_id));
